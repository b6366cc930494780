// Figures, not a test: open_record on a record of 14,000 events against the
// stand-in Core on loopback, as the command tool runs it (the dispatcher's
// command, without the window), with the size of the result the page is handed.
// record_bench [FILE] also writes that result to FILE, for the page's benchmark
// (tests/ui/record_bench.mjs).
#include <asio.hpp>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "app/paired_here.h"
#include "app/bench/on_pool.h"
#include "stand_in/loopback_core.h"
#include "korvend/quic/frame.h"
#include "src/commands/commands.h"
#include "src/commands/link.h"
#include "src/state/data_dir.h"

namespace {

using bench::Clock;
using bench::ms_since;
using bench::run;

// A judged tool call as the Core seals it, some 200 bytes of JSON.
std::string decision_text(std::size_t n) {
  const char* tools[] = {"Bash", "Write", "Read", "Edit", "WebFetch"};
  const char* verdicts[] = {"allow", "allow", "deny", "ask"};
  std::string verdict = verdicts[n % 4];
  std::string reason = verdict == "allow" ? "" : R"(,"reason":"matches rule secrets.read")";
  return R"({"call":{"session":"ses-)" + std::to_string(n / 100) + R"(","tool":")" + tools[n % 5] +
         R"(","args":{"command":"ls -la src/part)" + std::to_string(n) + R"("},"cwd":"/home/dev/app","host":"10.0.0.)" +
         std::to_string(n % 50) + R"(","call_id":"c-)" + std::to_string(n) + R"("},"decision":{"decision":")" + verdict +
         "\"" + reason + R"(},"findings":[],"contain":false})";
}

}  // namespace

int main(int argc, char** argv) {
  constexpr std::size_t kEvents = 14'000;
  std::string home = (std::filesystem::temp_directory_path() / "ostrel-bench-XXXXXX").string();
  if (!::mkdtemp(home.data())) return 1;
  ::setenv("XDG_DATA_HOME", home.c_str(), 1);
  auto dir = app::data_dir(app::kAppIdentifier);
  auto server = stand_in::LoopbackCore::start();
  if (!dir || !server || !app::pair_on_disk(*dir, **server)) return 1;
  (*server)->core().with_state([](stand_in::CoreState& s, stand_in::CoreKnobs&) {
    for (std::size_t n = 0; n < kEvents; ++n) {
      stand_in::RecordEntry entry;
      entry.timestamp_ms = 1'700'000'000'000 + n * 1'000;
      entry.kind = n % 25 == 0 ? 6 : 4;
      entry.plaintext = decision_text(n);
      s.record.push_back(std::move(entry));
    }
    s.heads_signed_from = kEvents - 10;  // only the newest heads are signed for real: the others are never checked
    s.status_from_state = true;
  });
  (*server)->core().heads();  // sealed and signed before any opening is timed

  asio::thread_pool workers(4), blocking(2);
  app::App a{app::kAppIdentifier, &workers, &blocking};
  app::Link link;
  std::vector<double> times;
  app::CommandResult last = protocol::fail("not run");
  for (int round = 0; round < 4; ++round) {
    const auto start = Clock::now();
    last = run(workers, app::read_whole_record(a, link, korvend::RequestLimits{std::chrono::seconds(120)}));
    if (round > 0) times.push_back(ms_since(start));  // the first one connects
    if (!last) {
      std::fprintf(stderr, "open_record failed: %s\n", last.error().c_str());
      return 1;
    }
  }
  std::sort(times.begin(), times.end());
  std::printf("open_record, %zu events: median %.0f ms (of %.0f, %.0f, %.0f); result %.2f MB, %llu orders in all\n",
              kEvents, times[1], times[0], times[1], times[2], last->size() / 1e6,
              static_cast<unsigned long long>((*server)->core().count("open_record")));
  if (argc > 1) {
    std::ofstream out(argv[1], std::ios::binary);
    out << *last;
    if (!out) return 1;
  }
  std::filesystem::remove_all(home);
  return 0;
}
