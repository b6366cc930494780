// Benchmark: a record of 14,000 events opened in the real window. The page of ui/
// in the program's window under a virtual X server of its own, paired with the
// stand-in Core on loopback; the owner presses "Open record" in the record view.
// For each opening: the time from the press to the record shown (status, count,
// the first entries), beside the command's own time on the same record (as the
// command tool runs it, without the window); the longest gap of a timer heartbeat
// and of the frames in the page from the press until 500 ms after the record
// shows; and the longest wait of a script run from outside meanwhile (as
// WebDriver runs one). Then JSON.parse of the command's whole result in the page,
// in one piece, for scale. Prints figures and judges nothing.
//
//   shell_record_bench [--rounds N] [--width W --height H]
//
// Runs in a network namespace of its own: it re-executes itself under unshare -rn.
#include <asio.hpp>
#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <variant>
#include <vector>

#include "app/bench/large_record.h"
#include "app/bench/on_pool.h"
#include "app/paired_here.h"
#include "korvend/quic/frame.h"
#include "protocol/json/json.h"
#include "protocol/json/json_reader.h"
#include "shell/window_driver.h"
#include "src/app_context.h"
#include "src/commands/commands.h"
#include "src/commands/link.h"
#include "src/shell/asset_set.h"
#include "src/shell/shell.h"
#include "src/state/data_dir.h"
#include "stand_in/loopback_core.h"
#include "tools/private_network.h"

namespace {

using bench::Clock;
using bench::ms_since;

// The heartbeat: a 10 ms timer and every frame, each noting its longest gap,
// from the press of "Open record" until 500 ms after the record shows.
constexpr const char* kPressOpen = R"(
  const $ = id => document.getElementById(id);
  const button = $('open-record'), status = $('record-status'), list = $('record-list');
  const b = window.__open = { start: performance.now(), shown: null, done: false, beat: 0, frame: 0 };
  // The call has settled once the button takes presses again.
  const check = now => {
    if (b.shown === null && button.getAttribute('aria-disabled') === null) b.shown = now - b.start;
    if (b.shown !== null && now - b.start > b.shown + 500) b.done = true;
  };
  let lastBeat = b.start, lastFrame = b.start;
  const beat = () => {
    const now = performance.now();
    b.beat = Math.max(b.beat, now - lastBeat);
    lastBeat = now;
    check(now);
    if (!b.done) setTimeout(beat, 10);
  };
  const frame = now => {
    now = performance.now();
    b.frame = Math.max(b.frame, now - lastFrame);
    lastFrame = now;
    if (!b.done) requestAnimationFrame(frame);
  };
  setTimeout(beat, 10);
  requestAnimationFrame(frame);
  button.click();
  return true;)";

// When the window's open_record settled (a worker thread).
std::atomic<std::int64_t> g_settled_ns{0};

struct Opening {
  double shown_ms = 0;    // press to record shown, in the page
  double settled_ms = 0;  // press to the command settled in the window
  double beat_ms = 0;     // longest gap of the 10 ms timer
  double frame_ms = 0;    // longest gap between frames
  double outside_ms = 0;  // longest wait of a script from outside
  double entries = 0;
};

// Runs `body` in the page with `text` as its argument `text`; the result as JSON.
std::string evaluate_with_text(WebKitWebView* view, const char* body, const std::string& text) {
  GVariantBuilder arguments;
  g_variant_builder_init(&arguments, G_VARIANT_TYPE_VARDICT);
  g_variant_builder_add(&arguments, "{sv}", "text", g_variant_new_string(text.c_str()));
  app::PageEvaluation e;
  webkit_web_view_call_async_javascript_function(view, body, -1, g_variant_builder_end(&arguments), nullptr,
                                                 nullptr, nullptr, app::on_page_evaluated, &e);
  app::spin_until([&] { return e.done; }, 120);
  return e.error.empty() ? e.json : e.error;
}

bool holds(WebKitWebView* view, const std::string& condition, int seconds = 60) {
  const auto end = Clock::now() + std::chrono::seconds(seconds);
  while (Clock::now() < end) {
    if (app::evaluate_in_page(view, "return !!(" + condition + ");").json == "true") return true;
    app::spin_until([] { return false; }, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

// A number of the page's, or -1.
double number(const protocol::Json* value) {
  if (!value) return -1;
  if (auto* d = std::get_if<double>(&value->value)) return *d;
  if (auto* u = std::get_if<std::uint64_t>(&value->value)) return static_cast<double>(*u);
  if (auto* i = std::get_if<std::int64_t>(&value->value)) return static_cast<double>(*i);
  return -1;
}

double number(const protocol::Json& json, const char* key) { return number(json.find(key)); }

bool open_once(WebKitWebView* view, Opening& out) {
  g_settled_ns = 0;
  const auto pressed = Clock::now();
  if (app::evaluate_in_page(view, kPressOpen).json != "true") return false;
  const auto end = Clock::now() + std::chrono::seconds(600);
  for (;;) {
    const auto start = Clock::now();
    app::PageEvaluation e = app::evaluate_in_page(view, "return window.__open.done;");
    out.outside_ms = std::max(out.outside_ms, ms_since(start));
    if (e.json == "true") break;
    if (Clock::now() > end) return false;
  }
  auto figures = protocol::parse_json(app::evaluate_in_page(view, R"(
    const b = window.__open;
    return { shown: b.shown, beat: b.beat, frame: b.frame, status: document.getElementById('record-status').textContent,
             entries: document.querySelectorAll('#record-list > li > details.rec').length };)").json);
  if (!figures) return false;
  if (number(*figures, "entries") <= 0) {
    const protocol::Json* status = figures->find("status");
    std::fprintf(stderr, "the record did not show: %s\n", status && status->string() ? status->string()->c_str() : "");
    return false;
  }
  out.shown_ms = number(*figures, "shown");
  out.settled_ms = std::chrono::duration<double, std::milli>(Clock::time_point(Clock::duration(g_settled_ns.load())) - pressed).count();
  out.beat_ms = number(*figures, "beat");
  out.frame_ms = number(*figures, "frame");
  out.entries = number(*figures, "entries");
  return true;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  if (!app::enter_private_network(argc, argv)) return 1;
  int rounds = 3, width = 420, height = 760;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--rounds") == 0) rounds = std::max(1, std::atoi(argv[i + 1]));
    if (std::strcmp(argv[i], "--width") == 0) width = std::atoi(argv[i + 1]);
    if (std::strcmp(argv[i], "--height") == 0) height = std::atoi(argv[i + 1]);
  }
  app::VirtualX x;
  if (!x.start()) {
    std::fprintf(stderr, "Xvfb did not start\n");
    return 1;
  }
  auto dir = app::data_dir(app::kAppIdentifier);
  auto server = stand_in::LoopbackCore::start();
  if (!dir || !server || !app::pair_on_disk(*dir, **server)) {
    std::fprintf(stderr, "no data directory, stand-in Core or pairing\n");
    x.stop();
    return 1;
  }
  (*server)->core().with_state([](stand_in::CoreState& s, stand_in::CoreKnobs&) { bench::fill_large_record(s); });
  (*server)->core().heads();  // sealed and signed before any opening is timed

  // The command as the command tool runs it, on pools of its own; the first run
  // connects. Each round runs it once beside the window's opening, so that both
  // are timed at the same load.
  asio::thread_pool workers(4), blocking(2);
  app::App a{app::kAppIdentifier, &workers, &blocking};
  app::Link command_link;
  std::string result;
  auto command_once = [&]() -> double {
    const auto start = Clock::now();
    app::CommandResult r = bench::run(
        workers, app::read_whole_record(a, command_link, korvend::RequestLimits{std::chrono::seconds(120)}));
    const double ms = ms_since(start);
    if (!r) {
      std::fprintf(stderr, "open_record failed: %s\n", r.error().c_str());
      return -1;
    }
    result = std::move(*r);
    return ms;
  };
  if (command_once() < 0) {
    x.stop();
    return 1;
  }
  std::printf("record of %zu events, result %.2f MB\n", bench::kLargeRecordEvents, result.size() / 1e6);
  std::fflush(stdout);

  int rc = 0;
  {
    app::Link link;
    app::Builder builder;
    builder.link = &link;
    builder.handler = [](const app::App& a, app::Link& l, app::CommandCall& call) {
      if (call.name == "discover") {  // nothing browses
        call.settle(app::CommandResult(std::string("[]")));
        return true;
      }
      if (call.name == "open_record") {
        call.settle = [settle = std::move(call.settle)](app::CommandResult r) {
          g_settled_ns = Clock::now().time_since_epoch().count();
          settle(std::move(r));
        };
      }
      return app::invoke_dispatcher(a, l, call);
    };
    protocol::Result<app::ShellPtr> shell = app::build_shell(std::move(builder), app::app_context(app::page_assets()));
    if (!shell) {
      std::fprintf(stderr, "%s\n", shell.error().c_str());
      x.stop();
      return 1;
    }
    gtk_window_resize(app::shell_window(**shell), width, height);
    WebKitWebView* view = app::shell_web_view(**shell);
    app::spin_until([&] { return !webkit_web_view_is_loading(view); });
    if (!holds(view, "document.body && !document.body.classList.contains('booting') && "
                     "document.getElementById('wizard').hidden && "
                     "document.querySelector('#tabbar .nav-item[data-view=\"record\"]')")) {
      std::fprintf(stderr, "the page did not show the paired dashboard\n");
      rc = 1;
    }
    app::evaluate_in_page(view, "ZELK.i18n.setLang('en'); "
                                "document.querySelector('#tabbar .nav-item[data-view=\"record\"]').click(); return 0;");
    std::printf("the window at %dx%d: press of \"Open record\" to the record shown; longest gap of a 10 ms timer "
                "and of the frames in the page, and longest wait of a script from outside, until 500 ms after\n",
                width, height);
    std::vector<double> shown, commands, ratios;
    for (int round = 0; rc == 0 && round < rounds; ++round) {
      const double command = command_once();
      Opening o;
      if (command < 0 || !open_once(view, o)) {
        std::fprintf(stderr, "opening %d did not end\n", round + 1);
        rc = 1;
        break;
      }
      shown.push_back(o.shown_ms);
      commands.push_back(command);
      ratios.push_back(o.shown_ms / command);
      std::printf("  opening %d: shown after %.0f ms (%.0f entries drawn; the command settled in the window after "
                  "%.0f ms), the command alone just before %.0f ms: %.2fx; longest timer gap %.0f ms, frame gap "
                  "%.0f ms, wait from outside %.0f ms\n",
                  round + 1, o.shown_ms, o.entries, o.settled_ms, command, o.shown_ms / command, o.beat_ms,
                  o.frame_ms, o.outside_ms);
      std::fflush(stdout);
    }
    if (!shown.empty())
      std::printf("  medians: shown after %.0f ms, command %.0f ms, %.2fx\n", median(shown), median(commands),
                  median(ratios));

    // For scale: the whole result parsed in one piece.
    std::vector<double> parse;
    for (int round = 0; round < 3; ++round) {
      auto r = protocol::parse_json(evaluate_with_text(
          view, "const s = performance.now(); JSON.parse(text); return performance.now() - s;", result));
      if (r && number(&*r) >= 0) parse.push_back(number(&*r));
    }
    if (!parse.empty())
      std::printf("JSON.parse of the whole %.2f MB result in the page, in one task: %.0f to %.0f ms\n",
                  result.size() / 1e6, *std::min_element(parse.begin(), parse.end()),
                  *std::max_element(parse.begin(), parse.end()));
    // The cached connection's timers live on the shell's run time: drop it before the shell.
    app::evaluate_in_page(view, "await window.__OSTREL__.core.invoke('forget_core', {}).catch(() => 0); return 0;");
    app::spin_until([] { return app::pending_replies() == 0; }, 10);
  }
  server->reset();
  x.stop();
  return rc;
}
