// One owner's session end to end, every call through the dispatcher as the page
// makes it, over QUIC on loopback: pair with the stand-in Core, give every
// order, configure it, open its record, then forget it.
#include <gtest/gtest.h>

#include <string>

#include "core_on_loopback.h"
#include "result_matchers.h"

namespace app {
namespace {

using protocol::Json;
using protocol::JsonObject;

class PairedScenario : public CoreOnLoopback {};

TEST_F(PairedScenario, OrdersConfigurationAndRecordAfterPairingThenForget) {
  const std::string host = std::string(64, 'd');
  with_state([&](stand_in::CoreState& s, stand_in::CoreKnobs&) {
    s.asks.push_back({"a1", "s1", "bash", "rm -rf build", "dev-box", 1'700'000'000'000});
    s.hosts.push_back(stand_in::make_host(host, "dev-box", "10.0.0.7", "hw-1"));
    s.hosts.back().contained = true;
    stand_in::add_record_events(s, 3);
  });
  CommandResult paired = pair();
  ASSERT_TRUE(paired.ok()) << paired.error();

  EXPECT_THAT(call("answer_ask", JsonObject{{"id", "a1"}, {"allow", true}}), Succeeds("null"));
  EXPECT_THAT(call("identify_host", JsonObject{{"host", host}}), Succeeds("null"));
  EXPECT_THAT(call("approve_host", JsonObject{{"host", host}, {"hwid", "hw-1"}}), Succeeds("null"));
  EXPECT_THAT(call("release_host", JsonObject{{"host", "10.0.0.7"}}), Succeeds("null"));
  auto seen = with_state([](stand_in::CoreState& s, stand_in::CoreKnobs&) { return s; });
  EXPECT_TRUE(seen.asks.empty());
  EXPECT_TRUE(seen.hosts[0].approved);
  EXPECT_FALSE(seen.hosts[0].contained);

  const Json firewall = JsonObject{{"kind", "mikrotik"}, {"url", "https://192.168.88.1"}, {"user", "zelk"},
                                   {"password", "pw"}, {"list", "zelk"}};
  EXPECT_THAT(call("configure_core", JsonObject{{"name", " Lab "}, {"firewall", firewall}, {"thresholds", nullptr}}),
              Succeeds("\"Lab\""));
  EXPECT_EQ(load_remembered(dir_)->name, "Lab");
  EXPECT_EQ(core().last<protocol::ConfigureRequest>()->config.firewall.password, "pw");

  Json view = result_of("open_record");
  EXPECT_TRUE(*view.find("verified")->boolean());
  ASSERT_EQ(view.find("events")->array()->size(), 3u);
  // Every payload opens with the epoch key handed over at pairing.
  for (const Json& event : *view.find("events")->array()) EXPECT_FALSE(event.find("content")->is_null());

  EXPECT_THAT(call("forget_core"), Succeeds("null"));
  EXPECT_THAT(call("answer_ask", JsonObject{{"id", "a1"}, {"allow", true}}), FailsWith("this app is not paired with a Core"));
  EXPECT_THAT(call("approve_host", JsonObject{{"host", host}, {"hwid", ""}}), FailsWith("this app is not paired with a Core"));
  EXPECT_THAT(call("open_record"), FailsWith("this app is not paired with a Core"));
}

}  // namespace
}  // namespace app
