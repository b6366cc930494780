// Benchmark: start-up to the page's first paint, and the resident memory of the
// process tree (the program and its web processes) once the page shows, under a
// virtual X server. Each round is a fresh process; prints one line per round and the
// medians. Runs in a network namespace of its own (it re-executes itself under
// unshare -rn), as the page browses for Cores when none is paired.
//
//   shell_startup_bench [rounds]
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tools/private_network.h"
#include "shell/bench/process_tree.h"
#include "shell/window_driver.h"
#include "src/app_context.h"
#include "src/commands/link.h"
#include "src/shell/shell.h"

namespace {

double now_ms() {
  return std::chrono::duration<double, std::milli>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// The memory of `pid` and of every process below it.
app::Memory tree_memory(pid_t pid) {
  app::Memory total;
  for (pid_t p : app::process_tree(pid)) {
    const app::Memory one = app::process_memory(p);
    total.rss_kb += one.rss_kb;
    total.pss_kb += one.pss_kb;
  }
  return total;
}

// One start in this process: returns {ms to first contentful paint, ms to load end, RSS kB}.
int one_round(double started) {
  using namespace app;
  Link link;
  Builder builder;
  builder.link = &link;
  builder.handler = invoke_dispatcher;
  protocol::Result<ShellPtr> shell = build_shell(std::move(builder), app_context(page_assets()));
  if (!shell) {
    std::fprintf(stderr, "%s\n", shell.error().c_str());
    return 1;
  }
  WebKitWebView* view = shell_web_view(**shell);
  spin_until([&] { return !webkit_web_view_is_loading(view); });
  const double loaded = now_ms();
  std::string paint;
  spin_until([&] {
    PageEvaluation e = evaluate_in_page(view, R"(
      const p = performance.getEntriesByName('first-contentful-paint')[0];
      return p ? performance.timeOrigin + p.startTime : 0;)");
    paint = e.json;
    return std::atof(paint.c_str()) > 0;
  }, 10);
  spin_until([] { return false; }, 1);  // let the page settle before measuring memory
  const double painted = std::atof(paint.c_str());
  app::Memory memory = tree_memory(::getpid());
  std::printf("%.1f %.1f %ld %ld\n", painted > 0 ? painted - started : -1.0, loaded - started,
              memory.rss_kb, memory.pss_kb);
  std::fflush(stdout);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::string(argv[1]) == "--round") return one_round(std::atof(argv[2]));
  // With no Core paired the page browses the local network as soon as it boots.
  if (!app::enter_private_network(argc, argv)) return 1;
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  app::VirtualX x;
  if (!x.start()) {
    std::fprintf(stderr, "Xvfb did not start\n");
    return 1;
  }
  std::vector<double> paints, loads, rss, pss;
  std::printf("round  first-paint-ms  load-end-ms  tree-rss-MiB  tree-pss-MiB\n");
  std::fflush(stdout);
  for (int i = 0; i < rounds; ++i) {
    int out[2];
    if (::pipe(out) != 0) return 1;
    const double started = now_ms();
    pid_t pid = ::fork();
    if (pid == 0) {  // a fresh program, so loading it counts too
      ::dup2(out[1], 1);
      ::close(out[0]);
      const std::string since = std::to_string(started);
      ::execl("/proc/self/exe", argv[0], "--round", since.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(out[1]);
    char buffer[256] = {};
    ssize_t n = ::read(out[0], buffer, sizeof buffer - 1);
    ::close(out[0]);
    ::waitpid(pid, nullptr, 0);
    double paint = 0, load = 0;
    long kb = 0, pss_kb = 0;
    if (n <= 0 || std::sscanf(buffer, "%lf %lf %ld %ld", &paint, &load, &kb, &pss_kb) != 4) {
      std::fprintf(stderr, "round %d gave no figures: %s\n", i + 1, buffer);
      continue;
    }
    std::printf("%5d  %14.1f  %11.1f  %12.1f  %12.1f\n", i + 1, paint, load, kb / 1024.0,
                pss_kb / 1024.0);
    std::fflush(stdout);
    paints.push_back(paint);
    loads.push_back(load);
    rss.push_back(kb / 1024.0);
    pss.push_back(pss_kb / 1024.0);
  }
  x.stop();
  auto median = [](std::vector<double> v) {
    if (v.empty()) return 0.0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
  };
  std::printf("median %14.1f  %11.1f  %12.1f  %12.1f\n", median(paints), median(loads),
              median(rss), median(pss));
  return 0;
}
