// Figures, not a test: one dashboard call against the stand-in Core on loopback
// with 10, 100 and 1,000 signed heads, next to the bare cost of verifying that
// many heads against the pinned keys.
#include <asio.hpp>
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <optional>

#include "app/bench/on_pool.h"
#include "stand_in/loopback_core.h"
#include "protocol/crypto/head_verification.h"
#include "src/commands/commands.h"
#include "src/commands/dashboard.h"
#include "src/state/data_dir.h"
#include "src/state/pinned.h"

namespace {

using bench::Clock;
using bench::ms_since;
using bench::run;

}  // namespace

// One Core, one link and one data home serve all three sizes. Each size tops up the record, then
// times the dashboard calls and the bare verification separately.
int main() {
  // mkdtemp writes the final name over the X's in place, so home holds the real path afterwards.
  std::string home = (std::filesystem::temp_directory_path() / "ostrel-bench-XXXXXX").string();
  if (!::mkdtemp(home.data())) return 1;
  ::setenv("XDG_DATA_HOME", home.c_str(), 1);
  // Looked up only after XDG_DATA_HOME is set, so the pairing is stored under the temporary
  // directory and not in the user's own data.
  auto dir = app::data_dir(app::kAppIdentifier);
  auto server = stand_in::LoopbackCore::start();
  if (!dir || !server) return 1;

  asio::thread_pool workers(4), blocking(2);
  app::App a{app::kAppIdentifier, &workers, &blocking};
  app::Link link;
  auto paired = run(workers, app::pair_core(a, link, (*server)->id_hex(), (*server)->address_text()));
  if (!paired) {
    std::fprintf(stderr, "pairing failed: %s\n", paired.error().c_str());
    return 1;
  }
  const protocol::CorePublic pinned = *app::load_pinned(*dir);
  // Discovery that finds nothing at once, so no network search can enter the timings.
  const app::Reconnect no_discovery{[](const std::string&, const korvend::PassedOver&) -> asio::awaitable<protocol::Result<std::vector<korvend::DiscoveredCore>>> {
    co_return std::vector<korvend::DiscoveredCore>{};
  }};

  std::printf("%8s %12s %14s %16s %s\n", "heads", "dashboard ms", "verify ms", "dashboard-verify", "heads shown");
  std::size_t have = 0;
  for (std::size_t heads : {10, 100, 1000}) {
    (*server)->core().with_state([&](stand_in::CoreState& s, stand_in::CoreKnobs&) {
      // Heads accumulate in the Core, so only the difference is added: 10, then 90, then 900.
      stand_in::add_record_events(s, heads - have);
      s.status_from_state = true;  // gives the newest seq, below which the latest heads are read
    });
    have = heads;
    const std::vector<protocol::SignedHead> sent = (*server)->core().heads();  // signed before timing

    const int rounds = 5;
    app::Dashboard last;
    auto start = Clock::now();
    // The time is a mean over the rounds, so the first call after the heads were added counts too.
    for (int i = 0; i < rounds; ++i) last = run(workers, app::gather_dashboard(*dir, link, no_discovery, {}, app::check_pool(a)));
    const double dashboard_ms = ms_since(start) / rounds;

    start = Clock::now();
    // Summed over all rounds and divided when printed: 1,000 good heads give 5,000 here and 1,000
    // in the table.
    std::size_t valid = 0;
    for (int i = 0; i < rounds; ++i)
      for (const protocol::SignedHead& head : sent) valid += protocol::verify_signed_head(head, pinned);
    const double verify_ms = ms_since(start) / rounds;

    // The bare pass runs on this thread alone while the dashboard is handed a check pool, so the
    // difference is not purely the cost of requests and can fall below zero.
    std::printf("%8zu %12.2f %14.2f %16.2f %zu of %llu (%zu valid)%s\n", heads, dashboard_ms, verify_ms,
                dashboard_ms - verify_ms, last.heads.size(), static_cast<unsigned long long>(last.heads_total),
                valid / rounds,
                !last.unread.empty() ? "  <- the heads could not be read"
                : last.heads_whole   ? ""
                                     : "  (the latest heads only: the whole list is over 4 MiB)");
  }
  std::filesystem::remove_all(home);
  return 0;
}
