// The page of ui/ in the real window against the stand-in Core on loopback, driven
// from the test the way the owner drives it: every click and every typed value goes
// through the page, every command through the dispatcher, every order over QUIC to
// the stand-in, which checks the owner signatures. Polling keeps its own pace.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "app/paired_here.h"
#include "stand_in/loopback_core.h"
#include "korvend/quic/fingerprint.h"
#include "protocol/json/json_writer.h"
#include "protocol/bytes.h"
#include "protocol/crypto/pairing.h"
#include "shell/window/page_window.h"
#include "shell/window_driver.h"
#include "src/app_context.h"
#include "src/commands/link.h"
#include "src/shell/shell.h"
#include "src/state/data_dir.h"

namespace app {
namespace {

using stand_in::CoreKnobs;
using stand_in::CoreState;

// Small helpers every page script of these tests starts with.
constexpr const char* kPrelude = R"(
  const $ = id => document.getElementById(id);
  const text = id => $(id).textContent.trim();
  const shown = node => !!node && !node.closest('[hidden]') && node.getClientRects().length > 0;
  const type = (node, value) => {
    node.value = value;
    node.dispatchEvent(new Event('input', { bubbles: true }));
    node.dispatchEvent(new Event('change', { bubbles: true }));
  };
  const confirmSheet = () => $('sheet-actions').querySelector('.pill.primary').click();
  // A confirm takes presses once it has been in view a moment.
  const armed = node => !!node && node.getAttribute('aria-disabled') === null;
)";

// What the page shows when a wait runs out.
constexpr const char* kSummary = R"(
  return { title: document.title, state: text('state-title'), banner: text('banner-text'),
           wizard: !$('wizard').hidden, step: (document.querySelector('#steps .current') || {}).dataset,
           error: text('wizard-error'), sheet: $('sheet').open,
           toasts: [...$('toasts').children].map(n => n.textContent) };)";

std::uint64_t now_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

class OwnerWindow : public ::testing::Test {
 protected:
  template <class F>
  auto with_state(F&& f) {
    return server_->core().with_state(std::forward<F>(f));
  }
  stand_in::Core& core() { return server_->core(); }

  void SetUp() override {
    std::string home = (std::filesystem::temp_directory_path() / "ostrel-owner-XXXXXX").string();
    ASSERT_NE(::mkdtemp(home.data()), nullptr);
    home_ = home;
    ::setenv("XDG_DATA_HOME", home_.c_str(), 1);
    auto dir = data_dir(kAppIdentifier);
    ASSERT_TRUE(dir.ok()) << dir.error();
    dir_ = *dir;
    auto started = stand_in::LoopbackCore::start();
    ASSERT_TRUE(started.ok()) << started.error();
    server_ = std::move(*started);
    with_state([](CoreState& s, CoreKnobs&) { s.status_from_state = true; });
  }

  void TearDown() override {
    if (shell_) {
      // The cached connection's timers live on the shell's run time: let the app drop
      // it before the shell and its thread pools go.
      run("window.__OSTREL__.core.invoke('forget_core', {}).finally(() => { window.__dropped = true; });");
      EXPECT_TRUE(holds("window.__dropped === true"));
      spin_until([] { return pending_replies() == 0; }, 10);
      EXPECT_EQ(pending_replies(), 0);
      shell_.reset();
    }
    std::error_code ec;
    std::filesystem::remove_all(home_, ec);
  }

  // The program's window on the embedded page, in English.
  void open() {
    Builder builder;
    builder.link = &link_;
    builder.handler = [](const App& app, Link& link, CommandCall& call) {
      // No test browses the real network: the search finds nothing, and the owner
      // types the stand-in's address.
      if (call.name == "discover") {
        call.settle(CommandResult(std::string("[]")));
        return true;
      }
      return invoke_dispatcher(app, link, call);
    };
    protocol::Result<ShellPtr> shell = build_shell(std::move(builder), app_context(page_assets()));
    ASSERT_TRUE(shell) << shell.error();
    shell_ = std::move(*shell);
    ASSERT_TRUE(spin_until([&] { return !webkit_web_view_is_loading(view()); }));
    ASSERT_TRUE(holds("document.body && !document.body.classList.contains('booting')"));
    run("ZELK.i18n.setLang('en');");
  }

  WebKitWebView* view() { return shell_web_view(*shell_); }

  std::string run(const std::string& body) { return evaluate(view(), kPrelude + body); }
  protocol::Json run_json(const std::string& body) { return evaluate_json(view(), kPrelude + body); }
  std::string page_text(const std::string& expression) { return run("return " + expression + ";"); }

  // Waits, letting the window run, until the page expression `condition` holds.
  ::testing::AssertionResult holds(const std::string& condition, int seconds = 30) {
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    for (;;) {
      PageEvaluation e = evaluate_in_page(view(), kPrelude + std::string("return !!(") + condition + ");");
      if (e.error.empty() && e.json == "true") return ::testing::AssertionSuccess();
      if (std::chrono::steady_clock::now() > end) {
        return ::testing::AssertionFailure()
               << condition << " never held; " << (e.error.empty() ? "" : e.error + "; ")
               << "the page shows " << evaluate_in_page(view(), kPrelude + std::string(kSummary)).json;
      }
      auto pause = std::chrono::steady_clock::now() + std::chrono::milliseconds(40);
      while (std::chrono::steady_clock::now() < pause) {
        g_main_context_iteration(nullptr, FALSE);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
      }
    }
  }

  void shoot(const char* name) { save_screenshot(view(), name); }

  // Shows a view through the navigation, as a click of the owner.
  void go(const std::string& view_id) {
    run("document.querySelector('#tabbar .nav-item[data-view=\"" + view_id + "\"]').click();");
    ASSERT_TRUE(holds("shown(document.querySelector('.view[data-view=\"" + view_id + "\"]'))"));
  }

  bool has(const char* file) const { return std::filesystem::exists(dir_ / file); }
  // The names in the data directory, sorted.
  std::vector<std::string> listing() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir_.path()))
      names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  std::filesystem::path home_;
  DataDir dir_;
  std::unique_ptr<stand_in::LoopbackCore> server_;  // stopped after the window's link is gone
  Link link_;
  ShellPtr shell_;
};

const std::string kBuildBox(64, 'b');
const std::string kLabPc(64, 'c');

TEST_F(OwnerWindow, PairedDataDirectoryBootsIntoTheLiveDashboard) {
  pair_here(dir_, *server_);
  const std::uint64_t now = now_ms();
  with_state([&](CoreState& s, CoreKnobs&) {
    s.hosts.push_back(stand_in::make_host(kBuildBox, "build-box", "10.0.0.7", "hw-build-box"));
    s.hosts.back().approved = true;
    s.hosts.back().last_seen_ms = now;
    s.hosts.push_back(stand_in::make_host(kLabPc, "lab-pc", "10.0.0.8"));
    s.hosts.back().last_seen_ms = now;
    s.asks.push_back({"a1", "s1", "bash", "rm -rf build", "10.0.0.7", now});
    s.asks.push_back({"a2", "s1", "curl", "talks to an unknown host", "10.0.0.8", now});
    for (std::uint64_t seq = 0; seq < 3; ++seq) {
      s.events.push_back(protocol::JsonObject{{"seq", seq}, {"timestamp_ms", now - 60'000 + seq},
                                              {"kind", "decision"}, {"tool", "bash"}, {"decision", "allow"},
                                              {"rule", "shell.safe"}, {"severity", "low"}, {"host", "10.0.0.7"}});
    }
    stand_in::add_record_events(s, 3, now - 60'000);
  });
  const std::size_t heads = core().heads().size();
  ASSERT_GT(heads, 0u);
  open();

  ASSERT_TRUE(holds("text('state-title') === 'ZELK is active'"));
  EXPECT_TRUE(holds("$('wizard').hidden"));
  protocol::Json first = run_json(R"(
    return { name: text('core-name'), sub: text('state-sub'), title: document.title,
             asks: [...document.querySelectorAll('#ask-list .ask .tool')].map(n => n.textContent) };)");
  EXPECT_EQ(*first.find("name")->string(), "lab");
  EXPECT_EQ(*first.find("sub")->string(),
            "It reviews every action of your agents before it runs. 2 of 2 connected · 1 awaiting approval");
  EXPECT_EQ(*first.find("title")->string(), "(2) ZELK");
  EXPECT_EQ(protocol::to_json_text(*first.find("asks")), R"(["bash","curl"])");
  shoot("live-overview");
  // The views behind the overview, each drawn from the last poll when shown.
  go("hosts");
  // Awaiting approval comes first.
  EXPECT_EQ(protocol::to_json_text(run_json(
                "return [...document.querySelectorAll('#host-list .host-name')].map(n => n.textContent);")),
            R"(["lab-pc","build-box"])");
  go("record");
  EXPECT_EQ(protocol::to_json_text(
                run_json("return [...document.querySelectorAll('#heads li')].map(n => n.textContent.includes('Verified'));")),
            protocol::to_json_text(protocol::JsonArray(std::min<std::size_t>(heads, 6), true)));
  go("settings");
  EXPECT_EQ(page_text("text('set-firewall') + ' ' + text('set-events')"), "\"dry_run 3\"");
  go("overview");

  // The owner allows the first ask: the Core takes the signed answer and the
  // poll that follows no longer lists it.
  run(R"(document.querySelector('#ask-list .ask .actions .pill.primary').click();)");
  ASSERT_TRUE(holds("[...document.querySelectorAll('#ask-list .ask .tool')].map(n => n.textContent).join() === 'curl'"));
  auto answer = core().last<protocol::AnswerRequest>();
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->id, "a1");
  EXPECT_TRUE(answer->allow);
  EXPECT_EQ(page_text("document.title"), "\"(1) ZELK\"");

  // An ask the Core drops by itself leaves on the next regular poll.
  with_state([](CoreState& s, CoreKnobs&) { s.asks.clear(); });
  ASSERT_TRUE(holds("$('asks').hidden && document.title === 'ZELK'"));
  EXPECT_EQ(core().count("answer"), 1u);

  go("hosts");
  shoot("live-hosts");
  go("record");
  shoot("live-record");
  gtk_window_resize(shell_window(*shell_), 1180, 820);
  go("overview");
  ASSERT_TRUE(holds("innerWidth > 1000"));
  shoot("live-overview-wide");
}

// A paired Core with something in every list the keyboard owner can reach: asks,
// machines pending, approved and contained, and events.
class OwnerWindowFocus : public OwnerWindow {
 protected:
  struct Control {
    const char* view;
    const char* selector;
  };

  void SetUp() override {
    OwnerWindow::SetUp();
    if (HasFatalFailure()) return;
    pair_here(dir_, *server_);
    const std::uint64_t now = now_ms();
    with_state([&](CoreState& s, CoreKnobs&) {
      s.hosts.push_back(stand_in::make_host(kBuildBox, "build-box", "10.0.0.7", "hw-build-box"));
      s.hosts.back().approved = true;
      s.hosts.push_back(stand_in::make_host(kLabPc, "lab-pc", "10.0.0.8"));
      s.hosts.push_back(stand_in::make_host(std::string(64, 'd'), "runner", "10.0.0.9"));
      s.hosts.back().approved = true;
      s.hosts.back().contained = true;
      for (auto& host : s.hosts) host.last_seen_ms = now;
      s.asks.push_back({"a1", "s1", "bash", "rm -rf build", "10.0.0.7", now});
      s.asks.push_back({"a2", "s1", "curl", "talks to an unknown host", "10.0.0.8", now});
      for (std::uint64_t seq = 0; seq < 5; ++seq) {
        s.events.push_back(protocol::JsonObject{{"seq", seq}, {"timestamp_ms", now - 600'000 + seq * 60'000},
                                                {"kind", "decision"}, {"tool", "bash"}, {"decision", "deny"},
                                                {"rule", "shell.safe"}, {"severity", "high"}, {"host", "10.0.0.7"}});
      }
    });
    open();
    ASSERT_TRUE(holds("document.querySelector('#ask-list > li')"));
  }

  // Focuses each control, lets two polls of the window's own pace go by, and
  // checks that the focus is still on that very node.
  void expect_focus_kept(std::initializer_list<Control> controls) {
    for (const Control& c : controls) {
      SCOPED_TRACE(c.selector);
      go(c.view);
      ASSERT_TRUE(holds(std::string("document.querySelector('") + c.selector + "')"));
      run(std::string("const n = document.querySelector('") + c.selector + "'); n.focus(); window.__focused = n;");
      ASSERT_TRUE(holds("document.activeElement === window.__focused"));
      const std::size_t polls = core().count("status");
      ASSERT_TRUE(spin_until([&] { return core().count("status") >= polls + 2; }, 20));
      // The second poll's answer reaches the page well within a second.
      EXPECT_FALSE(spin_until([] { return false; }, 1));
      EXPECT_EQ(page_text("document.activeElement === window.__focused"), "true")
          << page_text("document.activeElement.outerHTML.slice(0, 200)");
    }
  }
};

TEST_F(OwnerWindowFocus, OverviewControlsKeepTheFocusOverTwoPolls) {
  expect_focus_kept({
      {"overview", "#ask-list > li:nth-child(2) button.outline"},  // an ask's Deny
      {"overview", "#ask-list > li:nth-child(1) button.primary"},  // an ask's Allow
      {"overview", "#chart g.col:nth-of-type(29)"},
      {"overview", "#recent > li:nth-child(2) button"},
  });
}

TEST_F(OwnerWindowFocus, MachineAndEventControlsKeepTheFocusOverTwoPolls) {
  expect_focus_kept({
      {"hosts", "#host-list .is-pending button.primary"},    // Approve
      {"hosts", "#host-list .is-contained button.primary"},  // Release
      {"hosts", "#host-list > li:nth-child(3) button.ghost"},  // Identify
      {"events", "#event-list > li:nth-child(3) button"},
  });
}

// GDK's X11 window id, declared here: the X11 headers' macros clash with the code's names.
extern "C" unsigned long gdk_x11_window_get_xid(GdkWindow* window);

// A check to run by hand, in a private network namespace, since what it tells
// depends on the machine's pace (--gtest_also_run_disabled_tests): every order
// pressed through the X server as a bounced double Enter, a held Enter and one
// deliberate press after reading, with what reached the Core for each.
class OwnerWindowKeys : public OwnerWindowFocus {
 protected:
  // Runs xdotool with `args` against the window while the window's loop runs.
  bool xdotool(std::vector<std::string> args) {
    std::string xid = std::to_string(gdk_x11_window_get_xid(gtk_widget_get_window(GTK_WIDGET(shell_window(*shell_)))));
    args.insert(args.begin(), {"xdotool", "windowfocus", "--sync", xid});
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = ::fork();
    if (pid == 0) {
      ::execvp("xdotool", argv.data());
      ::_exit(127);
    }
    int status = 0;
    bool done = spin_until([&] { return ::waitpid(pid, &status, WNOHANG) == pid; }, 30);
    return done && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }

  struct Way {
    const char* name;
    std::vector<std::string> keys;
    bool deliberate = false;
  };

  static std::vector<Way> ways() {
    return {
        {"double Enter 40 ms", {"keydown", "Return", "keyup", "Return", "sleep", "0.04", "keydown", "Return", "keyup", "Return"}},
        {"double Enter 140 ms", {"keydown", "Return", "keyup", "Return", "sleep", "0.14", "keydown", "Return", "keyup", "Return"}},
        {"held Enter 2 s", {"keydown", "Return", "sleep", "2", "keyup", "Return"}},
        {"one press after reading", {"key", "Return"}, true},
    };
  }

  // On an order's button: the press opens the sheet; the owner reads it, then presses again.
  static Way through_sheet(const Way& way) {
    if (!way.deliberate) return way;
    return {way.name, {"key", "Return", "sleep", "2", "key", "Return"}, true};
  }

  // Focuses `selector`, presses the way, lets the page settle, and tells what the
  // Core received of `ops` and what the page shows.
  std::string press(const std::string& selector, const Way& way, std::initializer_list<const char*> ops) {
    std::vector<std::size_t> before;
    for (const char* op : ops) before.push_back(core().count(op));
    run("const n = document.querySelector('" + selector + "'); n.focus();");
    EXPECT_TRUE(holds("document.activeElement === document.querySelector('" + selector + "')"));
    // The owner reads what the control says before the deliberate press.
    if (way.deliberate && way.keys.size() == 2) spin_until([] { return false; }, 2);
    EXPECT_TRUE(xdotool(way.keys));
    spin_until([] { return false; }, 2);
    std::string told;
    std::size_t i = 0;
    for (const char* op : ops) told += std::string(op) + " " + std::to_string(core().count(op) - before[i++]) + ", ";
    told += "page " + run(R"(return { sheet: $('sheet').open,
        step: $('wizard').hidden ? null : $('steps').querySelector('.current').dataset.step,
        record: text('record-status'),
        focus: (document.activeElement.id || document.activeElement.className || document.activeElement.tagName) };)");
    return told;
  }

  void report(const std::string& order, const Way& way, const std::string& told) {
    std::printf("%-16s %-24s %s\n", order.c_str(), way.name, told.c_str());
    std::fflush(stdout);
  }

  std::string files() const {
    return std::string(has("pinned.json") ? " pinned.json kept" : " pinned.json removed") +
           (has("core.json") ? ", core.json kept" : ", core.json removed");
  }

  void close_sheet() {
    run("ZELK.kit.closeSheet(undefined);");
    ASSERT_TRUE(holds("!$('sheet').open"));
  }
};

TEST_F(OwnerWindowKeys, DISABLED_EveryOrderByKeysInTheRealWindow) {
  with_state([](CoreState& s, CoreKnobs&) { stand_in::add_record_events(s, 3, now_ms() - 60'000); });
  for (const Way& way : ways()) {
    // Asks: Allow and Deny answer at once, no sheet.
    for (auto [order, selector] : {std::pair{"Allow", "#ask-list > li:nth-child(1) button.primary"},
                                   std::pair{"Deny", "#ask-list > li:nth-child(1) button.outline"}}) {
      const std::uint64_t now = now_ms();
      with_state([&](CoreState& s, CoreKnobs&) {
        s.asks = {{"a1", "s1", "bash", "rm -rf build", "10.0.0.7", now}, {"a2", "s1", "curl", "talks to an unknown host", "10.0.0.8", now}};
      });
      go("overview");
      ASSERT_TRUE(holds("document.querySelectorAll('#ask-list > li').length === 2"));
      report(order, way, press(selector, way, {"answer"}));
    }
    // Machines: Approve and Release through their sheets, Identify at once.
    with_state([](CoreState& s, CoreKnobs&) {
      s.hosts[1].approved = false;
      s.hosts[2].contained = true;
    });
    go("hosts");
    ASSERT_TRUE(holds("document.querySelector('#host-list .is-pending') && document.querySelector('#host-list .is-contained')"));
    report("Approve", way, press("#host-list .is-pending button.primary", through_sheet(way), {"approve_host"}));
    close_sheet();
    ASSERT_TRUE(holds("document.querySelector('#host-list .is-contained button.primary')"));
    report("Release", way, press("#host-list .is-contained button.primary", through_sheet(way), {"release"}));
    close_sheet();
    ASSERT_TRUE(holds("document.querySelector('#host-list button.ghost:not([disabled])')"));
    report("Identify", way, press("#host-list button.ghost:not([disabled])", way, {"identify"}));
    go("record");
    report("Open record", way, press("#open-record", way, {"open_record"}));
    go("settings");
    if (!way.deliberate) {
      std::string told = press("#change-core", way, {});
      report("Forget", way, told + files());
      close_sheet();
    }
  }
  // The deliberate Forget last: it opens the wizard, whose two answers follow.
  const std::vector<Way> all = ways();
  const Way& deliberate = all.back();
  std::string told = press("#change-core", through_sheet(deliberate), {});
  report("Forget", deliberate, told + files());
  ASSERT_TRUE(holds("shown($('wizard'))"));
  for (std::size_t i = 0; i < all.size(); ++i) {
    with_state([](CoreState& s, CoreKnobs&) { s.pairing.reset(); });
    run("$('manual').open = true; type($('manual-addr'), '" + server_->address_text() + "'); $('manual-go').click();");
    // The owner compares the fingerprint first.
    ASSERT_TRUE(holds("shown($('verify-ok')) && armed($('verify-ok'))"));
    report("It matches", all[i], press("#verify-ok", all[i], {"pair"}));
    if (i + 1 == all.size()) break;
    // "It is not the same" goes back to the search for the next way.
    ASSERT_TRUE(holds("shown($('pair-no'))"));
    run("$('pair-no').click();");
    ASSERT_TRUE(holds("shown($('manual-go')) && $('steps').querySelector('.current').dataset.step === 'find'"));
  }
  ASSERT_TRUE(holds("shown($('pair-ok'))"));
  report("It is the same", deliberate, press("#pair-ok", deliberate, {"pair"}));
}

TEST_F(OwnerWindow, OwnerPairsConfiguresApprovesReconfiguresAndChangesCore) {
  const std::uint64_t now = now_ms();
  with_state([&](CoreState& s, CoreKnobs&) {
    s.hosts.push_back(stand_in::make_host(kLabPc, "lab-pc", "10.0.0.8", "hw-lab-pc"));
    s.hosts.back().last_seen_ms = now;
  });
  open();

  // An empty data directory: the wizard opens on its first step.
  ASSERT_TRUE(holds("shown($('wizard')) && $('steps').querySelector('.current').dataset.step === 'find'"));
  ASSERT_TRUE(holds("text('scan-status') !== 'Searching the network…'"));
  shoot("wizard-find");

  run("$('manual').open = true; type($('manual-addr'), '" + server_->address_text() + "'); $('manual-go').click();");
  ASSERT_TRUE(holds("shown($('verify-fp'))"));
  EXPECT_EQ(page_text("text('verify-fp')"), "\"" + korvend::key_fingerprint(server_->server().key()) + "\"");
  shoot("wizard-verify");

  ASSERT_TRUE(holds("armed($('verify-ok'))"));
  run("$('verify-ok').click();");
  ASSERT_TRUE(holds("shown($('pair-ok'))"));
  auto pairing = core().last<protocol::PairRequest>();
  ASSERT_TRUE(pairing);
  std::string code = protocol::derive_confirmation_code(core().id(), stand_in::head_public(core().keys()),
                                                        *protocol::from_hex(pairing->owner_public));
  EXPECT_EQ(page_text("text('pair-code')"), "\"" + code.substr(0, 3) + " " + code.substr(3) + "\"");
  EXPECT_TRUE(has("pinned.json"));
  EXPECT_TRUE(has("core.json"));
  EXPECT_EQ(page_text("document.activeElement.id"), "\"pair-ok\"");
  shoot("wizard-pair");

  ASSERT_TRUE(holds("armed($('pair-ok'))"));
  run("$('pair-ok').click();");
  ASSERT_TRUE(holds("shown($('wizard-config').querySelector('form'))"));
  shoot("wizard-configure");
  run(R"(const form = $('wizard-config').querySelector('form');
         type(form.elements.namedItem('name'), '  Workshop  ');
         form.querySelector('[data-submit]').click();)");
  ASSERT_TRUE(holds("$('wizard').hidden && text('state-title') === 'ZELK is active'"));
  auto configured = core().last<protocol::ConfigureRequest>();
  ASSERT_TRUE(configured);
  EXPECT_EQ(configured->config.name, "Workshop");
  EXPECT_EQ(configured->config.firewall.kind, protocol::FirewallKind::dry_run);
  EXPECT_EQ(configured->config.version, 1u);
  EXPECT_EQ(with_state([](CoreState& s, CoreKnobs&) { return s.config.version; }), 1u);
  EXPECT_EQ(page_text("text('core-name')"), "\"Workshop\"");
  EXPECT_TRUE(holds("text('state-sub').endsWith('1 of 1 connected · 1 awaiting approval')"));
  EXPECT_EQ(page_text("location.hash"), "\"#/overview\"");
  shoot("paired-overview");
  // The data directory holds the five state files, and nothing of the web view's own.
  EXPECT_EQ(listing(), (std::vector<std::string>{"core.json", "device.key", "epoch.key", "owner.key",
                                                 "pinned.json"}));

  // Approve the waiting machine, confirmed in the sheet.
  go("hosts");
  run(R"([...document.querySelectorAll('#host-list .host-actions button')]
           .find(b => b.textContent.includes('Approve')).click();)");
  ASSERT_TRUE(holds("$('sheet').open"));
  shoot("hosts-approve-sheet");
  ASSERT_TRUE(holds("armed($('sheet-actions').querySelector('.pill.primary'))"));
  run("confirmSheet();");
  ASSERT_TRUE(holds("!document.querySelector('#host-list .host.is-pending') && "
                    "document.querySelectorAll('#host-list .host').length === 1"));
  auto approval = core().last<protocol::ApproveHostRequest>();
  ASSERT_TRUE(approval);
  EXPECT_EQ(approval->approval.host, kLabPc);
  EXPECT_EQ(approval->approval.hwid, "hw-lab-pc");
  EXPECT_TRUE(with_state([](CoreState& s, CoreKnobs&) { return s.hosts[0].approved; }));
  shoot("hosts-approved");

  // Reconfigure from the settings: a new name and thresholds, the next version.
  go("settings");
  run("$('reconfigure').click();");
  ASSERT_TRUE(holds("$('sheet').open && $('sheet-body').querySelector('form')"));
  EXPECT_EQ(page_text("$('sheet-body').querySelector('form').elements.namedItem('name').value"), "\"Workshop\"");
  shoot("settings-reconfigure");
  run(R"(const form = $('sheet-body').querySelector('form');
         type(form.elements.namedItem('name'), 'Workshop 2');
         type(form.elements.namedItem('ask'), 'low');
         type(form.elements.namedItem('deny'), 'critical');
         form.querySelector('[data-submit]').click();)");
  ASSERT_TRUE(holds("!$('sheet').open && text('set-core-name') === 'Workshop 2' && "
                    "text('set-thresholds') === 'Asks from Low · denies from Critical only'"));
  configured = core().last<protocol::ConfigureRequest>();
  ASSERT_TRUE(configured);
  EXPECT_EQ(configured->config.version, 2u);
  EXPECT_EQ(configured->config.thresholds.ask_from, protocol::Severity::low);
  EXPECT_EQ(configured->config.thresholds.deny_from, protocol::Severity::critical);
  shoot("settings");

  // Change Core: the pairing leaves this app and the wizard opens again.
  run("$('change-core').click();");
  ASSERT_TRUE(holds("$('sheet').open"));
  ASSERT_TRUE(holds("armed($('sheet-actions').querySelector('.pill.primary'))"));
  run("confirmSheet();");
  ASSERT_TRUE(holds("shown($('wizard')) && $('steps').querySelector('.current').dataset.step === 'find' && "
                    "!$('steps').querySelector('.done')"));
  EXPECT_FALSE(has("pinned.json"));
  EXPECT_FALSE(has("core.json"));
  EXPECT_TRUE(has("device.key"));
  shoot("wizard-again");
}


// The contexts WebKit hands the dashboard's messages in, and how many requests the
// Core had received when each message came and when its context was finalised.
// Every reply of the stand-in `delay` late while it lives.
class LateReplies {
 public:
  LateReplies(stand_in::LoopbackCore& server, std::chrono::milliseconds delay) : server_(server) {
    stand_in::Behaviour late;
    late.delay = delay;
    server_.server().set_behaviour(late);
  }
  ~LateReplies() { server_.server().set_behaviour(stand_in::Behaviour{}); }

 private:
  stand_in::LoopbackCore& server_;
};

class MessageContexts {
 public:
  explicit MessageContexts(stand_in::LoopbackCore& server) : server_(server) {
    signal_ = g_signal_lookup("script-message-received", WEBKIT_TYPE_USER_CONTENT_MANAGER);
    hook_ = g_signal_add_emission_hook(signal_, 0, on_message, this, nullptr);
  }
  ~MessageContexts() {
    g_signal_remove_emission_hook(signal_, hook_);
    for (auto& seen : seen_)
      if (!seen->finalised) g_object_weak_unref(G_OBJECT(seen->context), on_finalised, seen.get());
  }

  struct Seen {
    MessageContexts* owner;
    JSCContext* context;
    std::size_t requests_at_message = 0;  // at the last dashboard message in it
    std::size_t requests_at_end = 0;
    bool finalised = false;
  };
  const std::vector<std::unique_ptr<Seen>>& seen() const { return seen_; }

 private:
  static gboolean on_message(GSignalInvocationHint*, guint n, const GValue* values, gpointer data) {
    auto* self = static_cast<MessageContexts*>(data);
    auto* message = n > 1 ? static_cast<WebKitJavascriptResult*>(g_value_get_boxed(&values[1])) : nullptr;
    JSCValue* value = message ? webkit_javascript_result_get_js_value(message) : nullptr;
    if (!value || !jsc_value_is_string(value)) return TRUE;
    char* text = jsc_value_to_string(value);
    const bool dashboard = text && std::string_view(text).find(R"("cmd":"dashboard")") != std::string_view::npos;
    g_free(text);
    if (!dashboard) return TRUE;
    JSCContext* context = jsc_value_get_context(value);
    Seen* seen = nullptr;
    for (auto& s : self->seen_)
      if (s->context == context && !s->finalised) seen = s.get();
    if (!seen) {
      self->seen_.push_back(std::make_unique<Seen>(Seen{self, context}));
      seen = self->seen_.back().get();
      g_object_weak_ref(G_OBJECT(context), on_finalised, seen);
    }
    seen->requests_at_message = self->server_.server().requests();
    return TRUE;
  }
  static void on_finalised(gpointer data, GObject*) {
    auto* seen = static_cast<Seen*>(data);
    seen->finalised = true;
    seen->requests_at_end = seen->owner->server_.server().requests();
  }

  stand_in::LoopbackCore& server_;
  guint signal_ = 0;
  gulong hook_ = 0;
  std::vector<std::unique_ptr<Seen>> seen_;
};

// Every reply of the Core 4 s late: a poll takes about 20 s, well past the time WebKit
// keeps the context of an idle message. The window goes on, each poll's answer
// reaches the page, and WebKit's context is gone while the poll still waits for the
// Core: the reply no longer keeps it to be torn down in the hand-over.
TEST_F(OwnerWindow, RepliesFourSecondsLateNeitherEndTheWindowNorKeepWebKitsContext) {
  pair_here(dir_, *server_);
  open();
  ASSERT_TRUE(holds("text('state-title') === 'ZELK is active'"));
  MessageContexts contexts(*server_);
  std::optional<LateReplies> late(std::in_place, *server_, std::chrono::seconds(4));
  const char* more = std::getenv("OSTREL_LATE_POLLS");  // a longer run by hand
  const std::size_t polls = more ? std::max(2, std::atoi(more)) : 2;
  const std::size_t first = core().count("status");
  for (std::size_t i = 1; i <= polls; ++i) {
    SCOPED_TRACE(i);
    const std::string tool = "tool-" + std::to_string(i);
    with_state([&](CoreState& s, CoreKnobs&) {
      s.asks.push_back({"a" + std::to_string(i), "s1", tool, "waits", "10.0.0.7", now_ms()});
    });
    // The ask is added before the poll starts: its answer carries it.
    ASSERT_TRUE(spin_until([&] { return core().count("status") >= first + i + 1; }, 90));
    ASSERT_TRUE(holds("[...document.querySelectorAll('#ask-list .ask .tool')].some(n => n.textContent === '" +
                      tool + "')", 60));
  }
  late.reset();
  std::size_t finalised = 0;
  for (const auto& seen : contexts.seen()) {
    if (!seen->finalised) continue;
    ++finalised;
    // A poll sends five requests; its hand-over comes after the fifth is answered.
    EXPECT_LT(seen->requests_at_end - seen->requests_at_message, 5u)
        << "the context of a dashboard message lived until its poll was answered";
  }
  EXPECT_GE(finalised, 1u);
}

// A poll whose answer is the last one, byte for byte, is answered "same as before":
// the page's call resolves with the same result all the same, a changed answer comes
// in full, and a page loaded again starts with full answers.
TEST_F(OwnerWindow, AnUnchangedAnswerIsNotSentAgain) {
  pair_here(dir_, *server_);
  open();
  ASSERT_TRUE(holds("text('state-title') === 'ZELK is active'"));
  const auto call = [&] {
    return run("const d = await window.__OSTREL__.core.invoke('dashboard', {});"
               "return JSON.stringify(d);");
  };
  const std::string first = call();
  const int repeated = repeated_replies();
  EXPECT_EQ(call(), first);
  EXPECT_GE(repeated_replies(), repeated + 1);  // the page's own polls may add to it
  // Each call has a result of its own, as before.
  EXPECT_EQ(page_text("(async () => { const c = window.__OSTREL__.core;"
                      "  const a = await c.invoke('dashboard', {}), b = await c.invoke('dashboard', {});"
                      "  return a !== b && a.status !== b.status; })()"),
            "true");

  with_state([&](CoreState& s, CoreKnobs&) {
    s.asks.push_back({"a1", "s1", "bash", "rm -rf build", "10.0.0.7", now_ms()});
  });
  const std::string changed = call();
  EXPECT_NE(changed, first);
  EXPECT_TRUE(holds("document.querySelector('#ask-list .ask')"));

  run("window.__before_reload = true; location.reload();");
  ASSERT_TRUE(holds("!window.__before_reload && document.body && !document.body.classList.contains('booting')"));
  EXPECT_EQ(call(), changed);
  EXPECT_TRUE(holds("document.querySelector('#ask-list .ask')"));
}

// The owner at the keyboard: the focused control's keys, as the window gets them.
class OwnerAtKeys : public OwnerWindow {
 protected:
  void key(guint keyval, GdkModifierType modifiers = GdkModifierType(0)) {
    press_key(shell_window(*shell_), keyval, modifiers);
  }
  void type(std::string_view text) { type_keys(shell_window(*shell_), text); }
  // Focuses the page control that `selector` finds, and the web view in the window.
  void focus(const std::string& selector) {
    gtk_widget_grab_focus(GTK_WIDGET(view()));
    run("document.querySelector('" + selector + "').focus();");
    ASSERT_TRUE(holds("document.activeElement === document.querySelector('" + selector + "')"));
  }
  void set_router(const char* name) {
    with_state([&](CoreState& s, CoreKnobs&) {
      s.config.name = name;
      s.config.firewall = "mikrotik https://192.168.88.1";
    });
  }
};

// Renamed on the Core elsewhere, with a router: a rename opens on the Core's name and
// back end, takes the router's user and secret again, and keeps the router.
TEST_F(OwnerAtKeys, ARenameKeepsTheRouter) {
  pair_here(dir_, *server_);
  ASSERT_TRUE(save_remembered(dir_, Remembered{server_->id_hex(), server_->address_text(), "Mine"}).ok());
  set_router("Renamed elsewhere 2");
  open();
  ASSERT_TRUE(holds("text('state-title') === 'ZELK is active'"));
  go("settings");
  ASSERT_TRUE(holds("text('set-firewall') === 'mikrotik https://192.168.88.1'"));
  focus("#reconfigure");
  key(GDK_KEY_Return);
  ASSERT_TRUE(holds("$('sheet').open && $('sheet-body').querySelector('form')"));
  protocol::Json opened = run_json(R"(const f = $('sheet-body').querySelector('form').elements;
    return { name: f.namedItem('name').value, fw: f.namedItem('fw').value, url: f.namedItem('url').value };)");
  EXPECT_EQ(protocol::to_json_text(opened), R"({"fw":"mikrotik","name":"Renamed elsewhere 2","url":"https://192.168.88.1"})");

  focus("#sheet-body [name=name]");
  key(GDK_KEY_a, GDK_CONTROL_MASK);
  type("Workshop");
  key(GDK_KEY_Return);
  ASSERT_TRUE(holds("text('sheet-body').includes(\"Type the router's address and user.\") && "
                    "document.activeElement.name === 'user'"));
  EXPECT_EQ(core().count("configure"), 0u);
  type("admin");
  key(GDK_KEY_Tab);
  ASSERT_TRUE(holds("document.activeElement.name === 'password'"));
  key(GDK_KEY_Return);
  ASSERT_TRUE(holds("text('sheet-body').includes(\"Type the router's password\") && document.activeElement.name === 'password'"));
  EXPECT_EQ(core().count("configure"), 0u);
  type("hunter2");
  key(GDK_KEY_Return);
  ASSERT_TRUE(holds("!$('sheet').open && text('set-core-name') === 'Workshop'"));
  auto configured = core().last<protocol::ConfigureRequest>();
  ASSERT_TRUE(configured);
  EXPECT_EQ(configured->config.name, "Workshop");
  EXPECT_EQ(configured->config.firewall.kind, protocol::FirewallKind::mikrotik);
  EXPECT_EQ(configured->config.firewall.url, "https://192.168.88.1");
  EXPECT_EQ(configured->config.firewall.user, "admin");
  EXPECT_EQ(configured->config.firewall.password, "hunter2");
  EXPECT_TRUE(holds("text('set-firewall') === 'mikrotik https://192.168.88.1'"));
  shoot("keys-rename-router");
}

// Forgotten on this side, the Core still knows this device: typed in the wizard, it is
// offered for pairing again, never as another device's, and pairs; its router stays.
TEST_F(OwnerAtKeys, TheSameCorePairsAgainAfterForget) {
  pair_here(dir_, *server_);
  set_router("Workshop");
  open();
  ASSERT_TRUE(holds("text('state-title') === 'ZELK is active'"));
  go("settings");
  run("$('change-core').click();");
  ASSERT_TRUE(holds("$('sheet').open && armed($('sheet-actions').querySelector('.pill.primary'))"));
  run("confirmSheet();");
  ASSERT_TRUE(holds("shown($('wizard')) && $('steps').querySelector('.current').dataset.step === 'find'"));
  EXPECT_FALSE(has("pinned.json"));

  run("$('manual').open = true;");
  focus("#manual-addr");
  type(server_->address_text());
  key(GDK_KEY_Return);
  ASSERT_TRUE(holds("shown($('verify-fp'))"));
  EXPECT_EQ(page_text("text('wizard-error')"), "\"\"");
  EXPECT_EQ(page_text("document.body.textContent.includes('activated by another device')"), "false");
  shoot("keys-pair-again-verify");

  ASSERT_TRUE(holds("armed($('verify-ok'))"));
  run("$('verify-ok').click();");
  ASSERT_TRUE(holds("shown($('pair-ok'))"));
  EXPECT_TRUE(has("pinned.json"));
  ASSERT_TRUE(holds("armed($('pair-ok'))"));
  run("$('pair-ok').click();");
  ASSERT_TRUE(holds("shown($('wizard-config').querySelector('form'))"));
  focus("#wizard-config [name=name]");
  type("Lab");
  key(GDK_KEY_Return);
  ASSERT_TRUE(holds("text('wizard-config').includes('Choose the firewall.')"));
  EXPECT_EQ(core().count("configure"), 0u);
  run("$('wizard-config').querySelector('[data-skip]').click();");
  ASSERT_TRUE(holds("$('wizard').hidden && text('state-title') === 'ZELK is active'"));
  EXPECT_EQ(with_state([](CoreState& s, CoreKnobs&) { return s.config.firewall; }), "mikrotik https://192.168.88.1");
}

// By hand, for a long run on a slow or lossy network (run it inside a network
// namespace that loses packets): --gtest_also_run_disabled_tests, with
// OSTREL_SOAK_SECONDS (600 unless set) and every reply OSTREL_SOAK_DELAY_MS late (4000
// unless set). Two asks wait throughout; every 3 s the page is read and a Tab or
// Shift+Tab goes to the window as a key press of the X server, and every 30 s the view
// changes; what the page shows is printed every 30 s. The window must still answer.
TEST_F(OwnerWindow, DISABLED_StaysUpOnASlowNetwork) {
  const auto setting = [](const char* name, int fallback) {
    const char* value = std::getenv(name);
    return value ? std::atoi(value) : fallback;
  };
  pair_here(dir_, *server_);
  with_state([&](CoreState& s, CoreKnobs&) {
    s.asks.push_back({"a1", "s1", "bash", "rm -rf build", "10.0.0.7", now_ms()});
    s.asks.push_back({"a2", "s1", "curl", "talks to an unknown host", "10.0.0.8", now_ms()});
  });
  open();
  ASSERT_TRUE(holds("text('state-title') === 'ZELK is active'", 120));
  std::optional<LateReplies> late(std::in_place, *server_,
                                  std::chrono::milliseconds(setting("OSTREL_SOAK_DELAY_MS", 4000)));
  GdkWindow* window = gtk_widget_get_window(GTK_WIDGET(shell_window(*shell_)));
  const char* views[] = {"overview", "hosts", "events", "settings"};
  const auto start = std::chrono::steady_clock::now();
  const auto end = start + std::chrono::seconds(setting("OSTREL_SOAK_SECONDS", 600));
  for (int tick = 1; std::chrono::steady_clock::now() < end; ++tick) {
    spin_until([] { return false; }, 3);
    gdk_test_simulate_key(window, -1, -1, GDK_KEY_Tab,
                          tick % 4 == 0 ? GDK_SHIFT_MASK : static_cast<GdkModifierType>(0), GDK_KEY_PRESS);
    gdk_test_simulate_key(window, -1, -1, GDK_KEY_Tab,
                          tick % 4 == 0 ? GDK_SHIFT_MASK : static_cast<GdkModifierType>(0), GDK_KEY_RELEASE);
    const std::string shown = run(kSummary);
    if (tick % 10 != 0) continue;
    run("location.hash = '#/" + std::string(views[(tick / 10) % 4]) + "';");
    const long at = static_cast<long>(
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start).count());
    std::printf("%4ld s, %zu polls: %s\n", at, core().count("status"), shown.c_str());
    std::fflush(stdout);
  }
  late.reset();
  EXPECT_TRUE(holds("text('state-title') === 'ZELK is active'", 120));
}

}  // namespace
}  // namespace app
