// Benchmark: what a dashboard poll of a growing Core costs as the Core ages. The
// dashboard command as the page calls it, against the stand-in Core on loopback, from
// the window-at-rest state (1,000 events, 50 machines, 60 signed heads) with one of
// them grown: 10,000 and 50,000 events, 500 machines, 600 and 2,000 heads. Before each
// timed poll the Core records one event more (and signs its head). Beside each poll,
// the same requests sent plainly on the same connection, their replies taken as bytes
// and not read: the cost of carrying what the poll carried. Prints figures and the
// ratios the growth goals name (against the state at rest, measured again last), and
// judges nothing. Runs in a network namespace of its own (a lost link browses for the
// Core): it re-executes itself under unshare -rn.
//
//   growth_bench [--polls N]
#include <stdlib.h>

#include <algorithm>
#include <asio.hpp>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/paired_here.h"
#include "src/commands/commands.h"
#include "src/commands/link.h"
#include "src/commands/send_request.h"
#include "src/state/data_dir.h"
#include "stand_in/loopback_core.h"
#include "stand_in/resting_core.h"
#include "tools/private_network.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Grown {
  const char* name;
  std::size_t events = stand_in::resting::kEvents;
  std::size_t machines = stand_in::resting::kMachines;
  std::size_t heads = stand_in::resting::kHeads;
};

struct Figures {
  double poll_ms = 0;   // median
  double plain_ms = 0;  // median
  std::size_t bytes = 0;
};

template <class T>
T run(asio::thread_pool& pool, asio::awaitable<T> work) {
  auto wrapped = [](asio::awaitable<T> w) -> asio::awaitable<std::optional<T>> { co_return co_await std::move(w); };
  return std::move(*asio::co_spawn(pool, wrapped(std::move(work)), asio::use_future).get());
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

void grow(stand_in::CoreState& s, const Grown& g) {
  s.status_from_state = true;
  for (std::size_t i = 0; i < g.events; ++i) s.events.push_back(stand_in::resting::event_summary(i));
  for (std::size_t i = 0; i < g.machines; ++i) {
    char id[65];
    std::snprintf(id, sizeof id, "%064zx", i + 1);
    s.hosts.push_back(stand_in::make_host(id, "machine-" + std::to_string(i), "10.0.1." + std::to_string(i % 250)));
    s.hosts.back().last_seen_ms = stand_in::resting::kNow;
  }
  stand_in::add_record_events(s, g.heads, stand_in::resting::kNow - 3'600'000);
  // Only the newest heads verify: signing two thousand would take longer than the polls.
  s.heads_signed_from = g.heads > 120 ? g.heads - 120 : 0;
}

std::optional<Figures> measure(const Grown& g, int polls) {
  std::string home = (std::filesystem::temp_directory_path() / "ostrel-bench-XXXXXX").string();
  if (!::mkdtemp(home.data())) return std::nullopt;
  ::setenv("XDG_DATA_HOME", home.c_str(), 1);
  auto dir = app::data_dir(app::kAppIdentifier);
  auto server = stand_in::LoopbackCore::start();
  if (!dir || !server) return std::nullopt;
  stand_in::Core& core = (*server)->core();
  core.with_state([&](stand_in::CoreState& s, stand_in::CoreKnobs&) { grow(s, g); });
  if (!app::pair_on_disk(*dir, **server)) return std::nullopt;

  Figures out;
  {
    asio::thread_pool workers(std::max(2u, std::thread::hardware_concurrency())), blocking(4);
    app::App a{app::kAppIdentifier, &workers, &blocking};
    app::Link link;
    auto poll = [&] { return run(workers, app::dashboard(a, link)); };
    for (int i = 0; i < 3; ++i) {
      if (!poll()) return std::nullopt;
    }
    std::vector<double> poll_ms, plain_ms;
    std::uint64_t next = g.events;
    for (int i = 0; i < polls; ++i) {
      core.with_state([&](stand_in::CoreState& s, stand_in::CoreKnobs&) {
        s.events.push_back(stand_in::resting::event_summary(next++));
        stand_in::add_record_events(s, 1, stand_in::resting::kNow);
      });
      const std::size_t seen = core.received().size();
      auto start = Clock::now();
      app::CommandResult text = poll();
      poll_ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
      if (!text) return std::nullopt;

      // The same requests again, plainly, on the same connection.
      std::vector<protocol::Request> asked;
      const std::vector<stand_in::Received> received = core.received();
      for (std::size_t r = seen; r < received.size(); ++r) {
        if (received[r].request) asked.push_back(*received[r].request);
      }
      korvend::Connection connection = run(workers, [](app::Link& l) -> asio::awaitable<korvend::Connection> {
        app::LinkGuard held = co_await l.lock();
        co_return held.slot();
      }(link));
      if (!connection) return std::nullopt;
      start = Clock::now();
      auto bodies = run(workers, app::send_request_bodies(connection, asked, korvend::RequestLimits{}));
      plain_ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
      out.bytes = 0;
      for (const auto& body : bodies) out.bytes += body ? body->size() : 0;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    out.poll_ms = median(poll_ms);
    out.plain_ms = median(plain_ms);
  }
  server->reset();
  std::filesystem::remove_all(home);
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (!app::enter_private_network(argc, argv)) return 1;
  int polls = 15;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--polls") == 0) polls = std::max(1, std::atoi(argv[i + 1]));
  }
  const std::vector<Grown> grown = {
      {"at rest: 1,000 events, 50 machines, 60 heads"},
      {"10,000 events", 10'000},
      {"50,000 events", 50'000},
      {"500 machines", stand_in::resting::kEvents, 500},
      {"600 heads", stand_in::resting::kEvents, stand_in::resting::kMachines, 600},
      {"2,000 heads", stand_in::resting::kEvents, stand_in::resting::kMachines, 2'000},
      {"at rest again", stand_in::resting::kEvents},
  };
  std::printf("one event more before each poll; medians of %d polls\n", polls);
  std::printf("%-46s %10s %10s %8s %12s\n", "the Core", "poll ms", "plain ms", "ratio", "reply bytes");
  std::vector<Figures> figures;
  for (const Grown& g : grown) {
    std::optional<Figures> f = measure(g, polls);
    if (!f) {
      std::fprintf(stderr, "%s: the poll did not reach the Core\n", g.name);
      return 1;
    }
    std::printf("%-46s %10.3f %10.3f %8.2f %12zu\n", g.name, f->poll_ms, f->plain_ms,
                f->plain_ms > 0 ? f->poll_ms / f->plain_ms : 0.0, f->bytes);
    figures.push_back(*f);
  }
  // The first scenario of a process pays for fresh memory too: the later one stands for the base.
  const double rest = figures.back().poll_ms;
  std::printf("10,000 events / 1,000: %.2fx (goal at most 1.5x)\n", figures[1].poll_ms / rest);
  std::printf("50,000 events / 1,000: %.2fx\n", figures[2].poll_ms / rest);
  std::printf("500 machines / 50:     %.2fx\n", figures[3].poll_ms / rest);
  std::printf("600 heads / 60:        %.2fx\n", figures[4].poll_ms / rest);
  std::printf("2,000 heads / 60:      %.2fx (goal at most 1.3x)\n", figures[5].poll_ms / rest);
  return 0;
}
