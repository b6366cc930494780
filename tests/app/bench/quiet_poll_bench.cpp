// Benchmark: the dashboard's poll of a Core that does not change, without the window.
// The dashboard command as the page calls it, on pools sized as the program's, against
// the stand-in Core on loopback with the window-at-rest benchmark's state (1,000 events,
// 50 machines, 60 signed heads). After a few polls to warm up, it polls at the page's
// interval and prints the CPU time per poll of every thread the program's side started
// (the stand-in Core's threads are left out), then each busy thread's share. Prints
// figures and judges nothing. Runs in a network namespace of its own (a lost link
// browses for the Core): it re-executes itself under unshare -rn.
//
//   quiet_poll_bench [--polls N] [--interval MS]
#include <dirent.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <asio.hpp>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "app/paired_here.h"
#include "src/commands/commands.h"
#include "src/commands/link.h"
#include "src/state/data_dir.h"
#include "stand_in/loopback_core.h"
#include "stand_in/resting_core.h"
#include "tools/private_network.h"

namespace {

struct ThreadTime {
  std::string name;
  double ms = 0;
};

// This process's threads: their names and CPU time so far.
std::map<int, ThreadTime> thread_times() {
  std::map<int, ThreadTime> out;
  DIR* dir = ::opendir("/proc/self/task");
  if (!dir) return out;
  while (dirent* entry = ::readdir(dir)) {
    if (entry->d_name[0] == '.') continue;
    const std::string base = std::string("/proc/self/task/") + entry->d_name;
    ThreadTime t;
    std::ifstream(base + "/comm") >> t.name;
    double ns = 0;
    std::ifstream(base + "/schedstat") >> ns;  // first field: time on the CPU, in ns
    t.ms = ns / 1e6;
    out[std::atoi(entry->d_name)] = t;
  }
  ::closedir(dir);
  return out;
}

std::optional<std::string> poll_once(const app::App& a, app::Link& link) {
  // CommandResult has no empty state; the future carries what it holds.
  auto call = [](app::App a, app::Link& link) -> asio::awaitable<std::optional<std::string>> {
    app::CommandResult result = co_await app::dashboard(a, link);
    if (!result) co_return std::nullopt;
    co_return std::move(*result);
  };
  return asio::co_spawn(*a.workers, call(a, link), asio::use_future).get();
}

}  // namespace

int main(int argc, char** argv) {
  if (!app::enter_private_network(argc, argv)) return 1;
  int polls = 20;
  int interval_ms = 3000;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--polls") == 0) polls = std::max(1, std::atoi(argv[i + 1]));
    if (std::strcmp(argv[i], "--interval") == 0) interval_ms = std::max(0, std::atoi(argv[i + 1]));
  }
  std::string home = (std::filesystem::temp_directory_path() / "ostrel-bench-XXXXXX").string();
  if (!::mkdtemp(home.data())) return 1;
  ::setenv("XDG_DATA_HOME", home.c_str(), 1);
  auto dir = app::data_dir(app::kAppIdentifier);
  auto server = stand_in::LoopbackCore::start();
  if (!dir || !server) {
    std::fprintf(stderr, "no data directory or no stand-in Core\n");
    return 1;
  }
  (*server)->core().with_state([](stand_in::CoreState& s, stand_in::CoreKnobs&) { stand_in::resting::fill(s); });
  if (!app::pair_on_disk(*dir, **server)) {
    std::fprintf(stderr, "could not write the pairing\n");
    return 1;
  }
  std::set<int> core_threads;
  for (const auto& [tid, t] : thread_times()) core_threads.insert(tid);

  // As the program makes them.
  asio::thread_pool workers(std::max(2u, std::thread::hardware_concurrency())), blocking(4);
  app::App a{app::kAppIdentifier, &workers, &blocking};
  app::Link link;
  std::optional<std::string> first;
  for (int i = 0; i < 3; ++i) first = poll_once(a, link);
  if (!first || first->find("\"reachable\":true") == std::string::npos) {
    std::fprintf(stderr, "the warm-up poll did not reach the Core\n");
    return 1;
  }

  const std::map<int, ThreadTime> before = thread_times();
  int changed = 0;
  for (int i = 0; i < polls; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(interval_ms));
    std::optional<std::string> text = poll_once(a, link);
    if (!text || *text != *first) ++changed;
  }
  const std::map<int, ThreadTime> after = thread_times();

  std::vector<std::pair<double, std::string>> busy;
  double total = 0;
  for (const auto& [tid, t] : after) {
    if (core_threads.count(tid)) continue;
    auto was = before.find(tid);
    const double ms = t.ms - (was == before.end() ? 0.0 : was->second.ms);
    total += ms;
    busy.emplace_back(ms, t.name + " " + std::to_string(tid));
  }
  std::sort(busy.rbegin(), busy.rend());
  std::printf("the dashboard's quiet poll: %d events, %d machines, %zu signed heads; %d polls %d ms apart%s\n",
              stand_in::resting::kEvents, stand_in::resting::kMachines, (*server)->core().heads().size(), polls,
              interval_ms, changed ? " (some answers changed: not quiet)" : "");
  std::printf("%-28s %12s\n", "thread", "cpu ms/poll");
  std::printf("%-28s %12.3f\n", "all of the program's side", total / polls);
  for (const auto& [ms, name] : busy)
    if (ms / polls >= 0.005) std::printf("  %-26s %12.3f\n", name.c_str(), ms / polls);
  std::filesystem::remove_all(home);
  return 0;
}
