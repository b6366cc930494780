// Benchmark: the window at rest. The program (ostrel's own start-up), paired with the
// stand-in Core on loopback (1,000 events, 50 machines, 60 signed heads), measured for
// a while after its first paint; beside it, in the same run, the clock page: a bare
// GTK 3 + WebKitGTK window of the same size, its web view set as the program's, whose
// page rewrites one clock text every 3 s (the least a page that shows the time of each
// poll can cost). Each window has a virtual X server of its own. For each window: the
// CPU of its whole tree (the program and every WebKit child) and of its X server as a
// percentage of one core, frames per second and the pixels each frame covers (damage
// on the X server's screen), and the program's own CPU time per dashboard poll; then
// the program's figures over the clock page's; then each process of both trees with
// its PSS at the start and at the end. At 420x760 and at 1280x820 (the rail and its
// live mark show from 900 px). Prints figures and judges nothing.
//
//   shell_rest_bench [--seconds N] [--settle S] [--mode quiet|growing|both] [--size 420|1280|both]
//                    [--events past|recent]
//
// quiet: the Core stays as it is. growing: the Core adds one event at every poll.
// past (the default): the events are of a fixed day long past, outside every range the
// page shows, so the page draws none of them. recent: they run a minute apart up to the
// start and each new one is stamped as it comes, so the page's hour shows the latest
// sixty and draws each new one in its figures, chart, rules and lists.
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
#include "shell/bench/frame_counter.h"
#include "shell/bench/process_tree.h"
#include "shell/window_driver.h"
#include "src/app_context.h"
#include "src/shell/shell.h"
#include "src/shell/startup.h"
#include "src/state/data_dir.h"
#include "stand_in/loopback_core.h"
#include "stand_in/resting_core.h"

namespace {

using stand_in::resting::kEvents;
using stand_in::resting::kMachines;
struct Size {
  int width, height;
};
constexpr Size kSizes[] = {{420, 760}, {1280, 820}};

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

// The program, started as ostrel starts, at the size given, with the paint watch
// added to its window.
int run_program(int fd, Size size) {
  app::StartupSteps steps;
  steps.build = [fd, size](app::Builder builder, app::AppContext context) {
    protocol::Result<app::ShellPtr> shell = app::build_shell(std::move(builder), std::move(context));
    if (shell) {
      gtk_window_resize(app::shell_window(**shell), size.width, size.height);
      watch_first_paint(app::shell_web_view(**shell), fd);
    }
    return shell;
  };
  app::run(steps);
  return 1;  // the shell could not be built
}

// Rewrites one clock text every 3 s, as the program's page writes the time of each poll.
constexpr const char* kClockPage =
    "<!doctype html><meta charset=utf-8><title>clock</title>"
    "<body style='font:15px sans-serif'><p>Updated <b id=clock></b></p><script>"
    "const clock = document.getElementById('clock');"
    "const show = () => { clock.textContent = new Date().toLocaleTimeString(); };"
    "show(); setInterval(show, 3000);</script></body>";

// GTK 3 and WebKitGTK alone: one window, one web view set as the shell sets the
// program's, one clock page.
int run_clock(int fd, Size size) {
  gtk_init(nullptr, nullptr);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), size.width, size.height);
  WebKitSettings* settings = webkit_settings_new();
  app::apply_web_view_settings(settings, app::WindowConfig{});
  GtkWidget* view = webkit_web_view_new_with_settings(settings);
  g_object_unref(settings);
  gtk_container_add(GTK_CONTAINER(window), view);
  webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), kClockPage, "about:blank");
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

// Starts this program again as `role` on `display` at `size`, in a process group of
// its own, its output dropped.
Child spawn(const char* self, const char* role, const std::string& display, Size size) {
  int fds[2];
  if (::pipe(fds) != 0) return {};
  // The child only calls what is safe after fork.
  const std::string fd = std::to_string(fds[1]);
  const std::string width = std::to_string(size.width), height = std::to_string(size.height);
  Child child;
  child.pid = ::fork();
  if (child.pid == 0) {
    ::setpgid(0, 0);
    ::close(fds[0]);
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, 1);
    ::dup2(null, 2);
    ::execl(self, self, role, fd.c_str(), display.c_str(), width.c_str(), height.c_str(),
            static_cast<char*>(nullptr));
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

// A virtual X server of its own for one window, leaving the environment as it was.
struct Screen {
  app::VirtualX x;
  std::string display;

  bool start() {
    const std::string saved[] = {env("DISPLAY"), env("XDG_DATA_HOME"), env("XDG_CACHE_HOME")};
    const bool started = x.start();
    display = env("DISPLAY");
    restore("DISPLAY", saved[0]);
    restore("XDG_DATA_HOME", saved[1]);
    restore("XDG_CACHE_HOME", saved[2]);
    return started;
  }
  static std::string env(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
  }
  static void restore(const char* name, const std::string& value) {
    if (value.empty()) ::unsetenv(name);
    else ::setenv(name, value.c_str(), 1);
  }
};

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

double tree_cpu(const std::map<pid_t, Sample>& start, const std::map<pid_t, Sample>& end) {
  double total = 0;
  for (const auto& [pid, last] : end) {
    auto first = start.find(pid);
    total += last.cpu_s - (first == start.end() ? 0.0 : first->second.cpu_s);
  }
  return total;
}

// One window's figures over the measurement.
struct Window {
  const char* label;
  Child child;
  pid_t root = -1;
  Screen screen;
  std::unique_ptr<app::FrameCounter> frames;
  std::map<pid_t, Sample> start, end;
  double x_start = 0, x_end = 0;
  std::uint64_t frames_start = 0, frames_end = 0;
  std::uint64_t pixels_start = 0, pixels_end = 0;

  double cpu() const { return tree_cpu(start, end) + x_end - x_start; }  // the tree's and its X server's
};

std::uint64_t wall_ms() {
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch()).count());
}

// recent: the events a minute apart up to now, and a new one stamped as it comes, so
// that the page's range holds the latest sixty and each new one is drawn; else all of
// a fixed day long past, which the page's range never holds.
int measure(const char* self, stand_in::LoopbackCore& server, Size size, bool growing, bool recent, int seconds,
            int settle) {
  server.core().with_state([&](stand_in::CoreState& s, stand_in::CoreKnobs& knobs) {
    s.events.resize(kEvents);  // each run starts from the same Core
    const std::uint64_t now = wall_ms();
    for (int i = 0; i < kEvents; ++i) {
      s.events[i] = recent ? stand_in::resting::event_summary(i, now - (kEvents - 1 - i) * 60'000ull)
                           : stand_in::resting::event_summary(i);
    }
    if (growing) {
      knobs.on_status = [recent](stand_in::CoreState& s) {
        const std::uint64_t seq = s.events.size();
        s.events.push_back(recent ? stand_in::resting::event_summary(seq, wall_ms())
                                  : stand_in::resting::event_summary(seq));
      };
    } else {
      knobs.on_status = nullptr;
    }
  });
  Window windows[2];
  windows[0].label = "program";
  windows[1].label = "clock page";
  for (Window& w : windows) {
    if (!w.screen.start()) {
      std::fprintf(stderr, "Xvfb did not start\n");
      return 1;
    }
    w.frames = std::make_unique<app::FrameCounter>(w.screen.display);
    if (!w.frames->start()) {
      std::fprintf(stderr, "no damage reports from %s\n", w.screen.display.c_str());
      return 1;
    }
  }
  windows[0].child = spawn(self, "--program", windows[0].screen.display, size);
  windows[1].child = spawn(self, "--clock", windows[1].screen.display, size);
  for (Window& w : windows) w.root = w.child.pid;
  const bool painted = wait_for_paint(windows[0].child, 60) && wait_for_paint(windows[1].child, 60);
  if (!painted) std::fprintf(stderr, "no first paint within 60 s\n");
  std::size_t polls = 0;
  double elapsed = 0;
  if (painted) {
    std::this_thread::sleep_for(std::chrono::seconds(settle));
    const std::size_t polls_before = server.core().count("status");
    const auto started = Clock::now();
    for (Window& w : windows) {
      w.start = sample_tree(w.child.pid);
      w.x_start = app::cpu_seconds(w.screen.x.pid);
      w.frames_start = w.frames->frames();
      w.pixels_start = w.frames->pixels();
    }
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    for (Window& w : windows) {
      w.end = sample_tree(w.child.pid);
      w.x_end = app::cpu_seconds(w.screen.x.pid);
      w.frames_end = w.frames->frames();
      w.pixels_end = w.frames->pixels();
    }
    elapsed = std::chrono::duration<double>(Clock::now() - started).count();
    polls = server.core().count("status") - polls_before;
  }
  for (Window& w : windows) stop(w.child);
  if (painted) {
    std::printf("\n%dx%d, %s%s: %.1f s from %d s after first paint, %zu polls, %zu events at the end\n", size.width,
                size.height, growing ? "growing (one event more at every poll)" : "quiet",
                recent ? ", events up to now" : "", elapsed, settle, polls,
                server.core().with_state([](stand_in::CoreState& s, stand_in::CoreKnobs&) { return s.events.size(); }));
    std::printf("%-14s %12s %14s %10s %10s %12s %16s\n", "window", "tree cpu %", "X server cpu %", "both %",
                "frames/s", "Mpx/frame", "program ms/poll");
    for (Window& w : windows) {
      const double tree = tree_cpu(w.start, w.end), xs = w.x_end - w.x_start;
      const double root = w.end[w.root].cpu_s - w.start[w.root].cpu_s;  // the program's own process
      const double frames = static_cast<double>(w.frames_end - w.frames_start);
      const double pixels = static_cast<double>(w.pixels_end - w.pixels_start);
      std::printf("%-14s %12.2f %14.2f %10.2f %10.2f %12.4f", w.label, 100.0 * tree / elapsed, 100.0 * xs / elapsed,
                  100.0 * (tree + xs) / elapsed, frames / elapsed, frames > 0 ? pixels / frames / 1e6 : 0.0);
      if (&w == &windows[0] && polls) std::printf(" %16.2f", 1000.0 * root / static_cast<double>(polls));
      std::printf("\n");
    }
    const double clock = windows[1].cpu();
    if (clock > 0) std::printf("the program over the clock page (both): %.2fx\n", windows[0].cpu() / clock);
    std::printf("%-28s %7s %7s %11s %14s %12s\n", "process", "pid", "cpu %", "cpu ms/poll", "pss start MiB",
                "pss end MiB");
    for (Window& w : windows) print_tree(w.label, w.root, w.start, w.end, elapsed, polls);
    std::fflush(stdout);
  }
  for (Window& w : windows) {
    w.frames->stop();
    w.screen.x.stop();
  }
  return painted ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 6 && (std::strcmp(argv[1], "--program") == 0 || std::strcmp(argv[1], "--clock") == 0)) {
    ::setenv("DISPLAY", argv[3], 1);
    const Size size{std::atoi(argv[4]), std::atoi(argv[5])};
    return std::strcmp(argv[1], "--program") == 0 ? run_program(std::atoi(argv[2]), size)
                                                  : run_clock(std::atoi(argv[2]), size);
  }
  if (!app::enter_private_network(argc, argv)) return 1;

  int seconds = 60, settle = 0;
  std::string mode = "both", sizes = "both", events = "past";
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--seconds") == 0) seconds = std::max(1, std::atoi(argv[i + 1]));
    if (std::strcmp(argv[i], "--settle") == 0) settle = std::max(0, std::atoi(argv[i + 1]));
    if (std::strcmp(argv[i], "--mode") == 0) mode = argv[i + 1];
    if (std::strcmp(argv[i], "--size") == 0) sizes = argv[i + 1];
    if (std::strcmp(argv[i], "--events") == 0) events = argv[i + 1];
  }
  const bool recent = events == "recent";
  char self[PATH_MAX];
  const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return 1;
  self[n] = '\0';

  app::VirtualX x;  // the data directory's home; each window has an X server of its own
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
  (*server)->core().with_state([](stand_in::CoreState& s, stand_in::CoreKnobs&) { stand_in::resting::fill(s); });
  if (!app::pair_on_disk(*dir, **server)) {
    std::fprintf(stderr, "could not write the pairing\n");
    x.stop();
    return 1;
  }
  std::printf("the window at rest: %d events, %d machines, %zu signed heads; %d s per mode\n", kEvents,
              kMachines, (*server)->core().heads().size(), seconds);
  std::fflush(stdout);  // before the children are forked
  int rc = 0;
  for (Size size : kSizes) {
    if (sizes != "both" && sizes != std::to_string(size.width)) continue;
    if (mode == "quiet" || mode == "both") rc |= measure(self, **server, size, false, recent, seconds, settle);
    if (mode == "growing" || mode == "both") rc |= measure(self, **server, size, true, recent, seconds, settle);
  }
  server->reset();
  x.stop();
  return rc;
}
