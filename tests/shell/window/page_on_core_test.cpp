// The page of ui/ in the real window on a data directory paired with the stand-in
// Core over QUIC on loopback: the first dashboard poll shows the Core's state, its
// machines, asks and heads, and an answered ask leaves on the next poll.
#include <gtest/gtest.h>

#include <string>

#include "app/core_on_loopback.h"
#include "protocol/json_reader.h"
#include "protocol/json_writer.h"
#include "shell/window_driver.h"
#include "src/app_context.h"
#include "src/shell/shell.h"

namespace app {
namespace {

class PageOnCore : public CoreOnLoopback {
 protected:
  void SetUp() override {
    CoreOnLoopback::SetUp();
    // Skipping returns from SetUp early, but gtest still runs TearDown, which is why shell_ is
    // tested for null there.
    if (!lookup_asset(page_assets(), "/index.html")) GTEST_SKIP() << "ui/ holds no page yet";
    with_state([](fake_core::CoreState& s, fake_core::CoreKnobs&) {
      s.status = protocol::parse_json(R"({"paired":true,"name":"Bodega <b>9</b>"})").value();
      s.hosts.push_back(fake_core::make_host(std::string(64, 'd'), "dev-box", "10.0.0.7", "hw-1"));
      s.asks.push_back({"a1", "s1", "Bash", "git push --force", "10.0.0.7", now_ms()});
      fake_core::add_record_events(s, 3);
    });
    pair_here();

    Builder builder;
    builder.link = &link;
    builder.handler = [](const App& a, Link& l, CommandCall& call) { return invoke_dispatcher(a, l, call); };
    protocol::Result<ShellPtr> shell = build_shell(std::move(builder), app_context(page_assets()));
    ASSERT_TRUE(shell) << shell.error();
    shell_ = std::move(*shell);
    // A finished load only means the document is there; the first poll may still be under way, so
    // tests wait with shows().
    ASSERT_TRUE(spin_until([&] { return !webkit_web_view_is_loading(view()); }));
  }

  void TearDown() override {
    if (shell_) {
      // Lets outstanding replies drain, for a bounded time, while the shell still exists; the
      // shell then goes before the base fixture takes down what it was built on.
      spin_until([] { return pending_replies() == 0; }, 5);
      shell_.reset();
    }
    CoreOnLoopback::TearDown();
  }

  static std::uint64_t now_ms() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
  }

  WebKitWebView* view() { return shell_web_view(*shell_); }

  // What the page shows, as JSON text.
  std::string shown() {
    PageEvaluation e = evaluate_in_page(view(), R"(
      const $ = (id) => document.getElementById(id);
      return {
        booting: document.body.classList.contains('booting'),
        kind: $('hero').dataset.kind,
        name: $('core-name').textContent,
        asks: [...document.querySelectorAll('#ask-list .ask')].map(
          (a) => a.querySelector('.tool').textContent + ' ' + a.querySelector('.on').textContent),
        asksHidden: $('asks').hidden,
        hosts: document.querySelectorAll('#host-list > li').length,
        heads: document.querySelectorAll('#heads > li').length,
        integrity: $('k-integrity').dataset.bad,
        banner: $('banner').hidden ? null : $('banner-text').textContent,
      };)");
    EXPECT_EQ(e.error, "");
    return e.json;
  }

  // Waits until what the page shows contains `part`.
  bool shows(const std::string& part) {
    std::string last;
    bool seen = spin_until([&] {
      last = shown();
      return last.find(part) != std::string::npos;
    });
    // Records a failure with the last snapshot and returns false, so the caller's ASSERT_TRUE can
    // end the test.
    EXPECT_TRUE(seen) << "page never showed " << part << "; last: " << last;
    return seen;
  }

  ShellPtr shell_;
};

TEST_F(PageOnCore, FirstPollShowsTheCoreAndAnAnsweredAskLeaves) {
  ASSERT_TRUE(shows(R"("asks":["Bash )"));
  std::string first = shown();
  EXPECT_NE(first.find(R"("booting":false)"), std::string::npos) << first;
  EXPECT_NE(first.find(R"("kind":"good")"), std::string::npos) << first;
  // The name is read as textContent, so the tags survive only if the page inserted it as text;
  // parsed as HTML it would read "Bodega 9".
  EXPECT_NE(first.find(R"("name":"Bodega <b>9</b>")"), std::string::npos) << first;
  EXPECT_NE(first.find("dev-box"), std::string::npos) << "the ask names its machine: " << first;
  EXPECT_NE(first.find(R"("hosts":1)"), std::string::npos) << first;
  // Inverted check: finding no "heads":0 means at least one head is listed.
  EXPECT_EQ(first.find(R"("heads":0)"), std::string::npos) << first;
  EXPECT_NE(first.find(R"("integrity":"")"), std::string::npos) << first;
  EXPECT_NE(first.find(R"("banner":null)"), std::string::npos) << first;

  PageEvaluation click = evaluate_in_page(view(), R"(
    document.querySelector('#ask-list .ask .actions button:last-child').click();
    return true;)");
  EXPECT_EQ(click.error, "");
  // Matches two adjacent keys at once, so it depends on the key order in shown().
  ASSERT_TRUE(shows(R"("asks":[],"asksHidden":true)"));
  auto asks = with_state([](fake_core::CoreState& s, fake_core::CoreKnobs&) { return s.asks.size(); });
  EXPECT_EQ(asks, 0u);
  EXPECT_EQ(core().count("answer"), 1u);
}

}  // namespace
}  // namespace app
