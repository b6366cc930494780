#include "src/state/data_dir.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "src/failure_texts.h"

namespace app {
namespace {

using protocol::fail;
using protocol::Result;
namespace fs = std::filesystem;

// The base data directory of the XDG base directory rules. A relative
// XDG_DATA_HOME is invalid there and is ignored.
Result<fs::path> base_data_dir() {
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg == '/') return fs::path(xdg);
  std::string home;
  if (const char* h = std::getenv("HOME"); h && *h) {
    home = h;
  } else {
    std::vector<char> buf(16384);
    passwd pw{};
    passwd* found = nullptr;
    if (getpwuid_r(getuid(), &pw, buf.data(), buf.size(), &found) == 0 && found && found->pw_dir &&
        *found->pw_dir)
      home = found->pw_dir;
  }
  if (home.empty()) return fail(std::string(kNoHomeDirectory));
  return fs::path(home) / ".local" / "share";
}

// mkdir -p with mode 0700 for every directory it creates.
protocol::Status make_dirs(const fs::path& dir) {
  fs::path sofar;
  for (const fs::path& part : dir) {
    sofar /= part;
    if (::mkdir(sofar.c_str(), 0700) == 0 || errno == EEXIST) continue;
    return fail(std::strerror(errno));
  }
  struct stat st{};
  if (::stat(dir.c_str(), &st) != 0) return fail(std::strerror(errno));
  if (!S_ISDIR(st.st_mode)) return fail(std::strerror(ENOTDIR));
  return protocol::ok_status();
}

}  // namespace

Result<fs::path> data_dir(std::string_view identifier) {
  Result<fs::path> base = base_data_dir();
  if (!base) return base.failure();
  fs::path dir = base.value() / identifier;
  if (protocol::Status made = make_dirs(dir); !made) return made.failure();
  // The keys live here: keep the directory to its owner even when it was
  // made by someone else's umask.
  struct stat st{};
  if (::stat(dir.c_str(), &st) == 0 && (st.st_mode & 077) != 0) ::chmod(dir.c_str(), st.st_mode & 0700);
  return dir;
}

}  // namespace app
