// answer_ask, release_host, approve_host and identify_host against the stand-in
// Core, which checks every owner signature it receives: an order that succeeds
// was signed over the right bytes with the paired owner key. What holds for every
// order (configure_core too) is checked over one table of them.
#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <functional>
#include <string>

#include "core_on_loopback.h"
#include "protocol/wire/request.h"
#include "src/commands/time_stamp.h"
#include "result_matchers.h"

namespace app {
namespace {

using std::chrono::system_clock;

// Sixty-four hexadecimal digits, the form approve_host accepts. The 63-digit, 65-digit and
// non-hexadecimal cases further down are made from it by one-character changes.
const std::string kHost = std::string(32, 'a') + std::string(32, 'b');

// The cast to unsigned char matters because std::toupper is undefined for negative char values
// other than EOF.
std::string upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// One day before the epoch, so the count of milliseconds since 1970 is negative and has no
// unsigned form. It is a plain function so that it can be assigned to a clock.
system_clock::time_point before_1970() { return system_clock::time_point{} - std::chrono::hours(24); }

// Gives each test a Core holding two asks and two hosts. Tests reach hosts by position: 0 is
// dev-box, contained and with a hardware id, and 1 is lab-box, whose id is in capitals. Changing
// the order of the push_back calls would break host(0) and host(1).
class OwnerOrders : public CoreOnLoopback {
 protected:
  void SetUp() override {
    CoreOnLoopback::SetUp();
    // A fatal assertion in the base SetUp returns from that function alone, so without this check
    // the code below would run on a Core that may not have started.
    if (HasFatalFailure()) return;
    with_state([](stand_in::CoreState& s, stand_in::CoreKnobs&) {
      s.asks.push_back({"a1", "s1", "bash", "rm -rf build", "dev-box", 1'700'000'000'000});
      // The empty id is deliberate: AnswerAskSendsTheSignedAnswer answers this ask by it.
      s.asks.push_back({"", "s2", "bash", "curl", "dev-box", 1'700'000'000'001});
      s.hosts.push_back(stand_in::make_host(kHost, "dev-box", "10.0.0.7", "hw-1"));
      s.hosts.back().contained = true;
      s.hosts.push_back(stand_in::make_host(upper(std::string(64, 'c')), "lab-box", "10.0.0.8"));
    });
  }

  // Counts in the Core's own state, so it shows what an order really changed there, whatever the
  // reply said.
  std::size_t asks_left() {
    return with_state([](stand_in::CoreState& s, stand_in::CoreKnobs&) { return s.asks.size(); });
  }
  protocol::HostInfo host(std::size_t i) {
    return with_state([i](stand_in::CoreState& s, stand_in::CoreKnobs&) { return s.hosts.at(i); });
  }
  // The fault is stored under the op's name, so a second call for the same op replaces the first.
  void answer_op_with(const std::string& op, stand_in::OpFault fault) {
    with_state([&](stand_in::CoreState&, stand_in::CoreKnobs& k) { k.faults[op] = fault; });
  }
};

// Every order the owner gives, with the op of the request the Core answers.
struct Order {
  const char* name;
  const char* op;
  // Takes the App by value but the Link by reference, so orders given in turn share one cached
  // connection.
  std::function<asio::awaitable<CommandResult>(App, Link&)> give;
};
const Order kOrders[] = {
    {"answer_ask", "answer", [](App a, Link& l) { return answer_ask(std::move(a), l, "a1", true); }},
    {"release_host", "release", [](App a, Link& l) { return release_host(std::move(a), l, "10.0.0.7"); }},
    {"approve_host", "approve_host", [](App a, Link& l) { return approve_host(std::move(a), l, kHost, "hw-1"); }},
    {"identify_host", "identify", [](App a, Link& l) { return identify_host(std::move(a), l, kHost); }},
    {"configure_core", "configure",
     [](App a, Link& l) { return configure_core(std::move(a), l, "lab", protocol::FirewallConfig{}, std::nullopt); }},
};

TEST_F(OwnerOrders, AnswerAskSendsTheSignedAnswer) {
  pair_here();
  EXPECT_THAT(run(answer_ask(app, link, "a1", false)), Succeeds("null"));
  auto sent = core().last<protocol::AnswerRequest>();
  ASSERT_TRUE(sent);
  EXPECT_EQ(sent->id, "a1");
  EXPECT_FALSE(sent->allow);
  // The empty id goes out untouched, allowed.
  EXPECT_THAT(run(answer_ask(app, link, "", true)), Succeeds("null"));
  EXPECT_EQ(core().last<protocol::AnswerRequest>()->id, "");
  EXPECT_TRUE(core().last<protocol::AnswerRequest>()->allow);
  // Both a denial and an approval take the ask off the Core's list: two seeded, two answered, none
  // left.
  EXPECT_EQ(asks_left(), 0u);
  // An ask the Core no longer holds: the Core's own text.
  EXPECT_THAT(run(answer_ask(app, link, "a1", true)), FailsWith("no such ask"));
}

TEST_F(OwnerOrders, ReleaseHostSignsTheTimeStampItSends) {
  pair_here();
  // The two clock readings bracket the order, so the stamp it sends must lie between them, ends
  // included.
  const std::uint64_t before = *unix_time_ms(system_clock::now());
  EXPECT_THAT(run(release_host(app, link, "10.0.0.7")), Succeeds("null"));
  const std::uint64_t after = *unix_time_ms(system_clock::now());
  auto sent = core().last<protocol::ReleaseRequest>();
  ASSERT_TRUE(sent);
  EXPECT_EQ(sent->host, "10.0.0.7");
  EXPECT_GE(sent->timestamp_ms, before);
  EXPECT_LE(sent->timestamp_ms, after);
  // SetUp marked this host as contained, so false here shows that the release took effect.
  EXPECT_FALSE(host(0).contained);
}

// A clock before 1970 does not stop a release: the stamp falls back to zero and the Core still
// accepts it. approve_host treats the same clock as a failure, as the last case of
// ApproveHostFailsLocallyBeforeConnecting shows.
TEST_F(OwnerOrders, ReleaseHostBefore1970SendsTimeStampZero) {
  pair_here();
  app.clock = before_1970;
  EXPECT_THAT(run(release_host(app, link, "10.0.0.7")), Succeeds("null"));
  EXPECT_EQ(core().last<protocol::ReleaseRequest>()->timestamp_ms, 0u);
}

TEST_F(OwnerOrders, ApproveHostSendsTheCoreIdInLowerCaseAndTheHostAsGiven) {
  pair_here();
  // core.json keeps the id in capitals; the approval carries it in lower case.
  auto remembered = load_remembered(dir_);
  remembered->id = upper(remembered->id);
  ASSERT_TRUE(save_remembered(dir_, *remembered).ok());
  // A fixed clock allows the stamp to be compared exactly instead of within a range.
  app.clock = [] { return system_clock::time_point{} + std::chrono::milliseconds(1'700'000'000'123); };

  const std::string capitals = upper(std::string(64, 'c'));
  EXPECT_THAT(run(approve_host(app, link, capitals, "")), Succeeds("null"));
  auto sent = core().last<protocol::ApproveHostRequest>();
  ASSERT_TRUE(sent);
  EXPECT_EQ(sent->approval.core, core().id_hex());
  // The host keeps its capitals while the Core id is lowered, so the two ids in one approval
  // follow different rules.
  EXPECT_EQ(sent->approval.host, capitals);
  EXPECT_EQ(sent->approval.hwid, "");
  EXPECT_EQ(sent->approval.timestamp_ms, 1'700'000'000'123u);
  EXPECT_TRUE(host(1).approved);

  EXPECT_THAT(run(approve_host(app, link, kHost, "hw-1")), Succeeds("null"));
  EXPECT_EQ(core().last<protocol::ApproveHostRequest>()->approval.hwid, "hw-1");
  EXPECT_TRUE(host(0).approved);
}

// One way for approve_host to fail before it connects. prepare runs after the pairing files are in
// place, so it can damage them or change the clock.
struct LocalCase {
  const char* what;
  std::function<void(App&)> prepare;
  std::string host;
  const char* failure;
};

TEST_F(OwnerOrders, ApproveHostFailsLocallyBeforeConnecting) {
  auto nothing = [](App&) {};
  const LocalCase cases[] = {
      {"nothing paired", nothing, kHost, "this app is not paired with a Core"},
      {"core.json missing", [this](App&) { std::filesystem::remove(dir_ / "core.json"); }, kHost,
       "this app is not paired with a Core"},
      {"pinned.json unreadable", [this](App&) { write("pinned.json", "{\"ed25519\":"); }, kHost,
       "this app is not paired with a Core"},
      {"core.json id not hexadecimal",
       [this](App&) { write("core.json", "{\"id\":\"" + std::string(64, 'x') + "\",\"last_addr\":null,\"name\":null}"); },
       kHost, "bad core id"},
      {"host of 63 digits", nothing, kHost.substr(1), "bad core id"},
      {"host of 65 digits", nothing, kHost + "a", "bad core id"},
      {"host not hexadecimal", nothing, kHost.substr(1) + "g", "bad core id"},
      {"clock before 1970", [](App& a) { a.clock = before_1970; }, kHost,
       "second time provided was later than self"},
  };
  for (const LocalCase& c : cases) {
    SCOPED_TRACE(c.what);
    // Removing all three files first keeps the damage of one case from reaching the next.
    for (const char* name : {"owner.key", "pinned.json", "core.json"}) std::filesystem::remove(dir_ / name);
    if (std::string(c.what) != "nothing paired") pair_here();
    // Pairing needs an owner key, so it is removed afterwards; if it exists again after the call,
    // approve_host created one before finishing its checks.
    std::filesystem::remove(dir_ / "owner.key");
    // A copy, so the clock set by the last case does not stay in the fixture's app.
    App local = app;
    c.prepare(local);
    EXPECT_THAT(run(approve_host(local, link, c.host, "hw-1")), FailsWith(c.failure));
    EXPECT_FALSE(cached_connection()) << "connected";
    EXPECT_FALSE(exists("owner.key"));
  }
  EXPECT_EQ(core().count("approve_host"), 0u);
}

// Identifying a host works with owner.key gone and does not create it again. The host text is not
// checked for 64 digits either: "nobody" gives "no such host", where approve_host would answer
// "bad core id".
TEST_F(OwnerOrders, IdentifyHostNeedsNoOwnerKey) {
  pair_here();
  std::filesystem::remove(dir_ / "owner.key");
  EXPECT_THAT(run(identify_host(app, link, kHost)), Succeeds("null"));
  EXPECT_EQ(core().last<protocol::IdentifyRequest>()->host, kHost);
  EXPECT_FALSE(exists("owner.key"));
  EXPECT_THAT(run(identify_host(app, link, "nobody")), FailsWith("no such host"));
}

TEST_F(OwnerOrders, EveryOrderNeedsThePairing) {
  // Nothing remembered: no link, and no owner key made for it.
  for (const Order& order : kOrders) {
    EXPECT_THAT(run(order.give(app, link)), FailsWith("this app is not paired with a Core")) << order.name;
  }
  EXPECT_FALSE(cached_connection());
  EXPECT_FALSE(exists("owner.key"));
}

TEST_F(OwnerOrders, TheCoresRefusalIsTheFailure) {
  pair_here();
  // Paired with another device: the Core refuses every order of this one.
  with_state([](stand_in::CoreState& s, stand_in::CoreKnobs&) { s.pairing->device[0] ^= 1; });
  const std::string refusal = "only the paired ostrel may give this Core orders";
  for (const Order& order : kOrders) {
    EXPECT_THAT(run(order.give(app, link)), FailsWith(refusal)) << order.name;
  }
}

TEST_F(OwnerOrders, AnotherKindOfReplyFailsAndKeepsTheConnection) {
  pair_here();
  const std::string hello = R"({"op":"hello","core_public":null,"paired":true,"config":null})";
  const std::string unexpected = "unexpected answer: Hello { core_public: None, paired: true, config: None }";
  // A hello reply parses correctly but is not the answer to any order in the table, so one text
  // serves for all five.
  for (const Order& order : kOrders) answer_op_with(order.op, reply_with(hello));
  korvend::Connection first;
  for (const Order& order : kOrders) {
    EXPECT_THAT(run(order.give(app, link)), FailsWith(unexpected)) << order.name;
    // Remembers the connection after the first failed order; the comparison at the end then shows
    // that the later failures did not replace it.
    if (!first) first = cached_connection();
    ASSERT_TRUE(first);
  }
  // Replaces the hello fault for identify, to show that a reply with nested fields is also written
  // out in the failure. The match stops after the name, leaving the rest of the text open.
  answer_op_with("identify", reply_with(R"({"op":"configured","config":{"name":"lab","firewall":"dry_run"}})"));
  EXPECT_THAT(run(identify_host(app, link, kHost)),
              FailsWith(testing::StartsWith("unexpected answer: Configured { config: ConfigSummary { name: \"lab\"")));
  EXPECT_EQ(cached_connection(), first);
  // The faulty reply to answer_ask took the place of the real handling, so both seeded asks
  // remain.
  EXPECT_EQ(asks_left(), 2u);
}

}  // namespace
}  // namespace app
