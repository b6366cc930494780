// Benchmark: the window at rest. The program (ostrel's own start-up) under a virtual X
// server, paired with the stand-in Core on loopback (1,000 events, 50 machines, 60
// signed heads), measured for a while after its first paint; beside it, in the same
// run, a bare GTK 3 + WebKitGTK window of the same size showing a static page of the
// same thousand events. For each process of both trees: CPU as a percentage of one
// core, CPU time per dashboard poll, and PSS at the start and at the end. Prints
// figures and judges nothing.
//
//   shell_rest_bench [--seconds N] [--settle S] [--mode quiet|growing|both]
//
// quiet: the Core stays as it is. growing: the Core adds one event at every poll.
// --settle: the measurement starts S seconds after the first paint (0 unless given), so
// that what both windows still do after it (the first polls, layout, the first
// collections) stays out of the figures.
// Runs in a network namespace of its own: it re-executes itself under unshare -rn.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "app/paired_here.h"
#include "tools/private_network.h"
#include "shell/bench/process_tree.h"
#include "shell/window_driver.h"
#include "src/app_context.h"
#include "src/shell/startup.h"
#include "src/state/data_dir.h"
#include "stand_in/loopback_core.h"

namespace {

constexpr int kEvents = 1000, kMachines = 50, kHeads = 60;
constexpr int kWidth = 420, kHeight = 760;  // the program's window
constexpr std::uint64_t kNow = 1'765'000'000'000;

// ---- In the child processes -------------------------------------------------------

// Asks the page for its first contentful paint until it has one, then writes one line
// to `fd` and stops asking.
struct PaintWatch {
  WebKitWebView* view;
  int fd;
  bool asking = false;
  bool done = false;
};

void on_paint_answer(GObject* view, GAsyncResult* result, gpointer data) {
  auto* watch = static_cast<PaintWatch*>(data);
  watch->asking = false;
  JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, nullptr);
  if (!value) return;
  const bool painted = jsc_value_is_number(value) && jsc_value_to_double(value) > 0;
  g_object_unref(value);
  if (!painted || watch->done) return;
  watch->done = true;
  (void)!::write(watch->fd, "painted\n", 8);
  ::close(watch->fd);
}

gboolean ask_for_paint(gpointer data) {
  auto* watch = static_cast<PaintWatch*>(data);
  if (watch->done) return G_SOURCE_REMOVE;
  if (!watch->asking) {
    watch->asking = true;
    webkit_web_view_call_async_javascript_function(
        watch->view, "return performance.getEntriesByName('first-contentful-paint').length;", -1, nullptr,
        nullptr, nullptr, nullptr, on_paint_answer, watch);
  }
  return G_SOURCE_CONTINUE;
}

void watch_first_paint(WebKitWebView* view, int fd) {
  g_timeout_add(50, ask_for_paint, new PaintWatch{view, fd});  // lives as long as the process
}

// The program, started as ostrel starts, with the paint watch added to its window.
int run_program(int fd) {
  app::StartupSteps steps;
  steps.build = [fd](app::Builder builder, app::AppContext context) {
    protocol::Result<app::ShellPtr> shell = app::build_shell(std::move(builder), std::move(context));
    if (shell) watch_first_paint(app::shell_web_view(**shell), fd);
    return shell;
  };
  app::run(steps);
  return 1;  // the shell could not be built
}

std::string bare_page() {
  std::string html = "<!doctype html><meta charset=utf-8><title>bare</title><body style='font:13px sans-serif'>";
  html += "<h1>Bare window</h1><ol>";
  for (int i = 0; i < kEvents; ++i)
    html += "<li>decision allow bash on 10.0.1." + std::to_string(i % kMachines) + " rule shell.safe</li>";
  return html + "</ol></body>";
}

// GTK 3 and WebKitGTK alone: one window, one web view, one static page.
int run_bare(int fd) {
  gtk_init(nullptr, nullptr);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), kWidth, kHeight);
  GtkWidget* view = webkit_web_view_new();
  gtk_container_add(GTK_CONTAINER(window), view);
  webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), bare_page().c_str(), "about:blank");
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  gtk_widget_show_all(window);
  watch_first_paint(WEBKIT_WEB_VIEW(view), fd);
  gtk_main();
  return 0;
}

// ---- In the benchmark's own process ------------------------------------------------

using Clock = std::chrono::steady_clock;

struct Child {
  pid_t pid = -1;
  int paint_fd = -1;  // reads the child's "painted" line
};

// Starts this program again as `role` in a process group of its own, its output dropped.
Child spawn(const char* self, const char* role) {
  int fds[2];
  if (::pipe(fds) != 0) return {};
  const std::string fd = std::to_string(fds[1]);  // the child only calls what is safe after fork
  Child child;
  child.pid = ::fork();
  if (child.pid == 0) {
    ::setpgid(0, 0);
    ::close(fds[0]);
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, 1);
    ::dup2(null, 2);
    ::execl(self, self, role, fd.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(fds[1]);
  child.paint_fd = fds[0];
  return child;
}

bool wait_for_paint(const Child& child, int seconds) {
  pollfd p{child.paint_fd, POLLIN, 0};
  char line[16] = {};
  return ::poll(&p, 1, seconds * 1000) == 1 && ::read(child.paint_fd, line, sizeof line) > 0;
}

void stop(Child& child) {
  if (child.pid <= 0) return;
  ::kill(-child.pid, SIGTERM);
  ::waitpid(child.pid, nullptr, 0);
  ::close(child.paint_fd);
  child.pid = -1;
}

struct Sample {
  std::string name;
  double cpu_s = 0;
  long pss_kb = 0;
};

std::map<pid_t, Sample> sample_tree(pid_t root) {
  std::map<pid_t, Sample> out;
  for (pid_t pid : app::process_tree(root))
    out[pid] = Sample{app::process_name(pid), app::cpu_seconds(pid), app::process_memory(pid).pss_kb};
  return out;
}

void print_tree(const char* label, pid_t root, const std::map<pid_t, Sample>& start,
                const std::map<pid_t, Sample>& end, double seconds, std::size_t polls) {
  for (const auto& [pid, last] : end) {
    auto first = start.find(pid);
    const double cpu = last.cpu_s - (first == start.end() ? 0.0 : first->second.cpu_s);
    const std::string name = pid == root ? std::string(label) : "  " + last.name;
    std::printf("%-28s %7d %7.2f %11.2f %14.1f %12.1f\n", name.c_str(), pid, 100.0 * cpu / seconds,
                polls ? 1000.0 * cpu / static_cast<double>(polls) : 0.0,
                first == start.end() ? 0.0 : first->second.pss_kb / 1024.0, last.pss_kb / 1024.0);
  }
}

protocol::Json event_summary(std::uint64_t seq) {
  const std::string host = "10.0.1." + std::to_string(seq % kMachines);
  const char* decision = seq % 10 == 0 ? "deny" : seq % 7 == 0 ? "ask" : "allow";
  return protocol::JsonObject{{"seq", seq},
                              {"timestamp_ms", kNow - 86'400'000 + seq * 60'000},
                              {"kind", "decision"},
                              {"session", "s" + std::to_string(seq % 13)},
                              {"tool", seq % 3 == 0 ? "curl" : "bash"},
                              {"decision", decision},
                              {"rule", "rule." + std::to_string(seq % 17)},
                              {"severity", seq % 10 == 0 ? "high" : "low"},
                              {"reason", "judged by the stand-in"},
                              {"host", host}};
}

void fill_core(stand_in::CoreState& s) {
  s.status_from_state = true;
  for (int i = 0; i < kEvents; ++i) s.events.push_back(event_summary(i));
  for (int i = 0; i < kMachines; ++i) {
    char id[65];
    std::snprintf(id, sizeof id, "%064x", i + 1);
    s.hosts.push_back(stand_in::make_host(id, "machine-" + std::to_string(i), "10.0.1." + std::to_string(i)));
    s.hosts.back().last_seen_ms = kNow;
  }
  stand_in::add_record_events(s, kHeads, kNow - 3'600'000);
}

int measure(const char* self, stand_in::LoopbackCore& server, bool growing, int seconds, int settle) {
  server.core().with_state([&](stand_in::CoreState&, stand_in::CoreKnobs& knobs) {
    if (growing) {
      knobs.on_status = [](stand_in::CoreState& s) { s.events.push_back(event_summary(s.events.size())); };
    } else {
      knobs.on_status = nullptr;
    }
  });
  Child program = spawn(self, "--program");
  Child bare = spawn(self, "--bare");
  const bool painted = wait_for_paint(program, 60) && wait_for_paint(bare, 60);
  if (!painted) {
    std::fprintf(stderr, "no first paint within 60 s\n");
    stop(program);
    stop(bare);
    return 1;
  }
  std::this_thread::sleep_for(std::chrono::seconds(settle));
  const std::size_t polls_before = server.core().count("status");
  const auto started = Clock::now();
  const auto program_start = sample_tree(program.pid), bare_start = sample_tree(bare.pid);
  std::this_thread::sleep_for(std::chrono::seconds(seconds));
  const auto program_end = sample_tree(program.pid), bare_end = sample_tree(bare.pid);
  const double elapsed = std::chrono::duration<double>(Clock::now() - started).count();
  const std::size_t polls = server.core().count("status") - polls_before;
  const pid_t program_pid = program.pid, bare_pid = bare.pid;
  stop(program);
  stop(bare);

  std::printf("\n%s: %.1f s from %d s after first paint, %zu polls, %zu events at the end\n",
              growing ? "growing (one event more at every poll)" : "quiet", elapsed, settle, polls,
              server.core().with_state([](stand_in::CoreState& s, stand_in::CoreKnobs&) { return s.events.size(); }));
  std::printf("%-28s %7s %7s %11s %14s %12s\n", "process", "pid", "cpu %", "cpu ms/poll", "pss start MiB",
              "pss end MiB");
  print_tree("program", program_pid, program_start, program_end, elapsed, polls);
  print_tree("bare window", bare_pid, bare_start, bare_end, elapsed, polls);
  std::fflush(stdout);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--program") == 0) return run_program(std::atoi(argv[2]));
  if (argc == 3 && std::strcmp(argv[1], "--bare") == 0) return run_bare(std::atoi(argv[2]));
  if (!app::enter_private_network(argc, argv)) return 1;

  int seconds = 60, settle = 0;
  std::string mode = "both";
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--seconds") == 0) seconds = std::max(1, std::atoi(argv[i + 1]));
    if (std::strcmp(argv[i], "--settle") == 0) settle = std::max(0, std::atoi(argv[i + 1]));
    if (std::strcmp(argv[i], "--mode") == 0) mode = argv[i + 1];
  }
  char self[PATH_MAX];
  const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return 1;
  self[n] = '\0';

  app::VirtualX x;
  if (!x.start()) {
    std::fprintf(stderr, "Xvfb did not start\n");
    return 1;
  }
  auto dir = app::data_dir(app::kAppIdentifier);
  auto server = stand_in::LoopbackCore::start();
  if (!dir || !server) {
    std::fprintf(stderr, "no data directory or no stand-in Core\n");
    x.stop();
    return 1;
  }
  (*server)->core().with_state([](stand_in::CoreState& s, stand_in::CoreKnobs&) { fill_core(s); });
  if (!app::pair_on_disk(*dir, **server)) {
    std::fprintf(stderr, "could not write the pairing\n");
    x.stop();
    return 1;
  }
  std::printf("the window at rest: %d events, %d machines, %zu signed heads; %d s per mode\n", kEvents,
              kMachines, (*server)->core().heads().size(), seconds);
  std::fflush(stdout);  // before the children are forked
  int rc = 0;
  if (mode == "quiet" || mode == "both") rc |= measure(self, **server, false, seconds, settle);
  if (mode == "growing" || mode == "both") rc |= measure(self, **server, true, seconds, settle);
  server->reset();
  x.stop();
  return rc;
}
