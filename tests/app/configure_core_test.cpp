// configure_core against the stand-in Core, which accepts an update only when
// its owner signature verifies, its version is one above the current one and
// its prev is the current hash.
#include <gtest/gtest.h>

#include <string>

#include "core_on_loopback.h"
#include "protocol/wire/request.h"
#include "result_matchers.h"

namespace app {
namespace {

using namespace std::chrono_literals;
using protocol::Severity;

protocol::FirewallConfig openwrt() {
  protocol::FirewallConfig f;
  f.kind = protocol::FirewallKind::openwrt;
  f.url = "https://192.168.1.1";
  f.user = "root";
  f.password = "router pass";
  f.cert_sha256 = std::string(64, 'e');
  return f;
}

// A default-constructed configuration, for tests that don't depend on firewall settings.
protocol::FirewallConfig dry_run() { return protocol::FirewallConfig{}; }

class ConfigureCore : public CoreOnLoopback {
 protected:
  void SetUp() override {
    CoreOnLoopback::SetUp();
    // A failed ASSERT in the base SetUp only leaves that function. Without this check pair_here
    // would go on to use a server that was never set.
    if (HasFatalFailure()) return;
    pair_here();
  }

  // The lambda returns by value, so the caller gets a copy made under the Core's lock and can read
  // it while the Core goes on working.
  protocol::ConfigSummary core_config() {
    return with_state([](stand_in::CoreState& s, stand_in::CoreKnobs&) { return s.config; });
  }
};

TEST_F(ConfigureCore, BuildsOnTheReportedConfiguration) {
  // Gives the Core a configuration unlike the defaults, so that the checks below can only pass if
  // the update was built from the hello answer.
  with_state([](stand_in::CoreState& s, stand_in::CoreKnobs&) {
    s.config.version = 41;
    s.config.hash = "c0ffee";
    s.config.enterprise = true;
    s.config.enterprise_signer = "04ab";
    s.config.thresholds = {Severity::low, Severity::critical};
  });
  // The name ends in U+2003, a white space outside ASCII, which is trimmed as well. The result is
  // the name as JSON text, hence the inner quotes.
  EXPECT_THAT(run(configure_core(app, link, "\t Lab \xe2\x80\x83", openwrt(), std::nullopt)), Succeeds("\"Lab\""));

  auto sent = core().last<protocol::ConfigureRequest>();
  ASSERT_TRUE(sent);
  EXPECT_EQ(sent->config.name, "Lab");
  EXPECT_EQ(sent->config.firewall, openwrt());
  EXPECT_EQ(sent->config.version, 42u);
  EXPECT_EQ(sent->config.prev, "c0ffee");
  EXPECT_EQ(sent->config.enterprise_signer, "04ab");
  EXPECT_EQ(sent->config.thresholds, (protocol::Thresholds{Severity::low, Severity::critical}));
  // The Core's own state has moved from 41 to 42, so it accepted the update and didn't merely
  // receive it.
  EXPECT_EQ(core_config().version, 42u);  // the Core took it

  auto remembered = load_remembered(dir_);
  ASSERT_TRUE(remembered);
  EXPECT_EQ(remembered->name, "Lab");
  EXPECT_EQ(remembered->id, core().id_hex());
  EXPECT_EQ(remembered->last_addr, server->address_text());

  // The next update follows the one just made, with the thresholds given.
  protocol::Thresholds given{Severity::high, Severity::high};
  // This second update passes only if it starts from version 42, which the Core now reports. The
  // given thresholds replace the low and critical stored by the first.
  EXPECT_THAT(run(configure_core(app, link, "Lab", dry_run(), given)), Succeeds("\"Lab\""));
  sent = core().last<protocol::ConfigureRequest>();
  EXPECT_EQ(sent->config.version, 43u);
  EXPECT_EQ(sent->config.thresholds, given);
  EXPECT_EQ(core_config().thresholds, given);
}

TEST_F(ConfigureCore, WithoutAReportedConfigurationStartsAtVersionOne) {
  // The hello answer now carries no configuration, so the update has nothing to continue from and
  // must use version 1 and an empty prev.
  with_state([](stand_in::CoreState& s, stand_in::CoreKnobs&) { s.hello_with_config = false; });
  EXPECT_THAT(run(configure_core(app, link, "lab", dry_run(), std::nullopt)), Succeeds("\"lab\""));
  auto sent = core().last<protocol::ConfigureRequest>();
  ASSERT_TRUE(sent);
  EXPECT_EQ(sent->config.version, 1u);
  EXPECT_EQ(sent->config.prev, "");
  EXPECT_EQ(sent->config.enterprise_signer, std::nullopt);
  EXPECT_EQ(sent->config.thresholds, (protocol::Thresholds{Severity::medium, Severity::high}));
}

TEST_F(ConfigureCore, KeepsAndReturnsTheNameTheCoreConfirms) {
  // Trimming leaves 51 characters, 50 times n and one two-byte letter, and the cut to 48 leaves
  // only n's.
  const std::string long_name = "  " + std::string(50, 'n') + "\xc3\xa9";
  // The Core confirms another name than the one sent. That name is returned with its quotes
  // escaped as JSON, while core.json gives it back as plain text.
  with_state([](stand_in::CoreState&, stand_in::CoreKnobs& k) { k.configured_name = "Core \"one\""; });
  EXPECT_THAT(run(configure_core(app, link, long_name, dry_run(), std::nullopt)), Succeeds("\"Core \\\"one\\\"\""));
  EXPECT_EQ(core().last<protocol::ConfigureRequest>()->config.name, std::string(48, 'n'));
  EXPECT_EQ(load_remembered(dir_)->name, "Core \"one\"");
}

TEST_F(ConfigureCore, ChecksTheChoicesAfterHelloAndBeforeSigning) {
  // With the owner key gone, the check at the end can tell that none of the refused calls created
  // a new one.
  std::filesystem::remove(dir_ / "owner.key");
  struct Case {
    std::string name;
    std::optional<protocol::Thresholds> thresholds;
    const char* failure;
  };
  // The second case breaks both rules and must report the name. The third has asking above
  // denying, the fourth has asking start above high.
  const Case cases[] = {
      {" \xe3\x80\x80 ", std::nullopt, "give the Core a name"},
      {"", protocol::Thresholds{Severity::critical, Severity::critical}, "give the Core a name"},
      {"lab", protocol::Thresholds{Severity::high, Severity::medium},
       "a high finding must at least ask, and asking cannot start above denying"},
      {"lab", protocol::Thresholds{Severity::critical, Severity::high},
       "a high finding must at least ask, and asking cannot start above denying"},
  };
  std::size_t hellos = 0;
  for (const Case& c : cases) {
    EXPECT_THAT(run(configure_core(app, link, c.name, dry_run(), c.thresholds)), FailsWith(c.failure)) << c.name;
    // The count grows by one for each case, 1 to 4, so every refused call has asked the Core for
    // its configuration first.
    EXPECT_EQ(core().count("hello"), ++hellos);
  }
  // Thresholds the Core reports are checked too.
  with_state([](stand_in::CoreState& s, stand_in::CoreKnobs&) { s.config.thresholds = {Severity::critical, Severity::critical}; });
  // No thresholds are given here, so the reported critical and critical are inherited and then
  // refused like typed ones.
  EXPECT_THAT(run(configure_core(app, link, "lab", dry_run(), std::nullopt)),
              FailsWith("a high finding must at least ask, and asking cannot start above denying"));
  // No case got as far as sending an update, so no name was remembered either.
  EXPECT_EQ(core().count("configure"), 0u);
  EXPECT_FALSE(exists("owner.key"));
  EXPECT_FALSE(load_remembered(dir_)->name);
}

TEST_F(ConfigureCore, FailedRequestsLeaveCoreJsonAsItWas) {
  // Kept as text, so that any rewrite of the file with other content shows up after each failure.
  const std::string before = read("core.json");
  struct Case {
    std::string op;
    stand_in::OpFault fault;
    const char* failure;
  };
  const Case cases[] = {
      {"hello", error_with("the Core is busy"), "the Core is busy"},
      {"hello", reply_with(R"({"op":"ack"})"), "unexpected answer: Ack"},
      {"configure", reply_with(R"({"op":"ack"})"), "unexpected answer: Ack"},
      {"configure", error_with("the configuration version must be 1"), "the configuration version must be 1"},
  };
  for (const Case& c : cases) {
    // Assigning the whole map drops the fault of the previous case, so only one op misbehaves at a
    // time.
    with_state([&](stand_in::CoreState&, stand_in::CoreKnobs& k) { k.faults = {{c.op, c.fault}}; });
    EXPECT_THAT(run(configure_core(app, link, "lab", dry_run(), std::nullopt)), FailsWith(c.failure)) << c.op;
    EXPECT_EQ(read("core.json"), before);
  }
  // Only the two configure cases got this far; a failed or unexpected hello ends the call before
  // an update is sent.
  EXPECT_EQ(core().count("configure"), 2u);
}

TEST_F(ConfigureCore, KeepsTheNameOnlyWhileCoreJsonStillNamesThatCore) {
  // The Core holds its answer while the owner forgets it and pairs with another, until
  // the test lets it go.
  with_state([](stand_in::CoreState&, stand_in::CoreKnobs& k) { k.faults["configure"].delay = 1h; });
  // run() blocks until the command ends, so it needs a thread of its own while this one changes
  // the files underneath it.
  std::future<CommandResult> configuring = std::async(std::launch::async, [this] {
    return run(configure_core(app, link, "Lab", dry_run(), std::nullopt));
  });
  // Once the Core has counted the request, the command is past hello and signing and waits only
  // for the answer. Forgetting any earlier would test a different moment.
  ASSERT_TRUE(eventually([&] { return core().count("configure") == 1; }));
  // Forgetting must complete while the configure request is still unanswered, since the Core is
  // released only further down.
  EXPECT_THAT(run(forget_core(app, link)), Succeeds("null"));
  // Another id and no name: if the late answer were saved without comparing ids, this entry would
  // gain the name Lab.
  const Remembered other{std::string(64, 'c'), "127.0.0.1:7443", std::nullopt};
  ASSERT_TRUE(save_remembered(dir_, other).ok());
  core().stop_waiting();

  // The command still succeeds because the Core did take the update, but it must leave the new
  // pairing as it is and not bring back pinned.json.
  EXPECT_THAT(configuring.get(), Succeeds("\"Lab\""));
  EXPECT_EQ(load_remembered(dir_), other);
  EXPECT_FALSE(exists("pinned.json"));
}

TEST_F(ConfigureCore, SucceedsWithoutCoreJsonOnceLinked) {
  // This first call matters for the connection it leaves in link, which the second call relies on.
  EXPECT_TRUE(run(configure_core(app, link, "first", dry_run(), std::nullopt)).ok());
  // Forgotten meanwhile: the cached connection still reaches the Core, and no
  // core.json comes back.
  std::filesystem::remove(dir_ / "core.json");
  // The confirmed name is still returned although there is no longer a file to keep it in.
  EXPECT_THAT(run(configure_core(app, link, "second", dry_run(), std::nullopt)), Succeeds("\"second\""));
  EXPECT_FALSE(exists("core.json"));
}

}  // namespace
}  // namespace app
