/*
 * Builds each event as one complete line and writes it to standard output. install_log decides
 * once whether to colour and opens the way for log_event, which drops events until then. A single
 * mutex guards both flags and the writing, so lines from several threads do not mix.
 */
#include "src/shell/log.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

#include <unistd.h>

#include "korvend/mutex.h"

namespace app {
namespace {

korvend::Mutex g_mutex;
bool g_installed GUARDED_BY(g_mutex) = false;
bool g_colour GUARDED_BY(g_mutex) = false;

std::string timestamp() {
  auto now = std::chrono::system_clock::now();
  // The count is split into whole seconds and the rest: 1500000 microseconds give
  // 1970-01-01T00:00:01.500000Z.
  auto micros = std::chrono::duration_cast<std::chrono::microseconds>(now.time_since_epoch()).count();
  std::time_t seconds = static_cast<std::time_t>(micros / 1000000);
  std::tm utc{};
  // gmtime_r fills the caller's own struct, where gmtime would share one between threads.
  gmtime_r(&seconds, &utc);
  char text[48];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%06lldZ", utc.tm_year + 1900,
                utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec,
                static_cast<long long>(micros % 1000000));
  return text;
}

}  // namespace

bool install_log() {
  korvend::MutexLock lock(g_mutex);
  if (g_installed) return false;
  // Colour only for a terminal: a file or a pipe gets the plain text.
  const char* no_color = std::getenv("NO_COLOR");
  // Settled at installation; a later change of NO_COLOR has no effect.
  g_colour = ::isatty(STDOUT_FILENO) == 1 && !(no_color && *no_color);
  g_installed = true;
  return true;
}

void log_event(LogLevel level, std::string_view target, std::string_view message,
               const std::vector<std::pair<std::string_view, std::string_view>>& fields) {
  korvend::MutexLock lock(g_mutex);
  if (!g_installed) return;
  // Both tables are indexed by the value of LogLevel, so their order must follow the enum and a
  // new level needs an entry in each. The names are padded to five characters to keep the columns
  // aligned.
  static constexpr const char* kNames[] = {"ERROR", " WARN", " INFO"};
  static constexpr const char* kColours[] = {"\x1b[31m", "\x1b[33m", "\x1b[32m"};
  const int i = static_cast<int>(level);
  // Copied while the lock is held, so the lambda itself touches no guarded variable.
  const bool colour = g_colour;
  std::string line;
  auto paint = [&](const char* code, std::string_view text) {
    if (colour) line += code;
    line += text;
    if (colour) line += "\x1b[0m";
  };
  // The time is read under the lock, so lines come out in the order in which their times were
  // taken.
  paint("\x1b[2m", timestamp());
  line += ' ';
  paint(kColours[i], kNames[i]);
  line += ' ';
  paint("\x1b[2m", std::string(target) + ":");
  line += ' ';
  line += message;
  for (const auto& [key, value] : fields) {
    line += ' ';
    paint("\x1b[3m", key);
    paint("\x1b[2m", "=");
    line += value;
  }
  line += '\n';
  std::fwrite(line.data(), 1, line.size(), stdout);
  // Output to a file or pipe is buffered in full; the flush makes the line visible at once.
  std::fflush(stdout);
}

}  // namespace app
