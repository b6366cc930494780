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
#include "app/bench/large_record.h"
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

}  // namespace

int main(int argc, char** argv) {
  constexpr std::size_t kEvents = bench::kLargeRecordEvents;
  std::string home = (std::filesystem::temp_directory_path() / "ostrel-bench-XXXXXX").string();
  if (!::mkdtemp(home.data())) return 1;
  ::setenv("XDG_DATA_HOME", home.c_str(), 1);
  auto dir = app::data_dir(app::kAppIdentifier);
  auto server = stand_in::LoopbackCore::start();
  if (!dir || !server || !app::pair_on_disk(*dir, **server)) return 1;
  (*server)->core().with_state([](stand_in::CoreState& s, stand_in::CoreKnobs&) { bench::fill_large_record(s); });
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
