// One owner's session end to end over QUIC on loopback: pair with the stand-in
// Core, give every order, configure it, open its record, then forget it.
#include <gtest/gtest.h>

#include <string>

#include "core_on_loopback.h"
#include "protocol/json_reader.h"

namespace app {
namespace {

class PairedScenario : public CoreOnLoopback {};

TEST_F(PairedScenario, OrdersConfigurationAndRecordAfterPairingThenForget) {
  const std::string host = std::string(64, 'd');
  with_state([&](fake_core::CoreState& s, fake_core::CoreKnobs&) {
    s.asks.push_back({"a1", "s1", "bash", "rm -rf build", "dev-box", 1'700'000'000'000});
    s.hosts.push_back(fake_core::make_host(host, "dev-box", "10.0.0.7", "hw-1"));
    s.hosts.back().contained = true;
    fake_core::add_record_events(s, 3);
  });
  CommandResult paired = run(pair_core(app, link, server->id_hex(), server->address_text()));
  ASSERT_TRUE(paired.ok()) << paired.error();

  EXPECT_EQ(run(answer_ask(app, link, "a1", true)).value(), "null");
  EXPECT_EQ(run(identify_host(app, link, host)).value(), "null");
  EXPECT_EQ(run(approve_host(app, link, host, "hw-1")).value(), "null");
  EXPECT_EQ(run(release_host(app, link, "10.0.0.7")).value(), "null");
  auto seen = with_state([](fake_core::CoreState& s, fake_core::CoreKnobs&) { return s; });
  EXPECT_TRUE(seen.asks.empty());
  EXPECT_TRUE(seen.hosts[0].approved);
  EXPECT_FALSE(seen.hosts[0].contained);

  EXPECT_EQ(run(configure_core(app, link, " Lab ", protocol::FirewallConfig{}, std::nullopt)).value(), "\"Lab\"");
  EXPECT_EQ(load_remembered(dir_)->name, "Lab");

  CommandResult record = run(open_record(app, link));
  ASSERT_TRUE(record.ok()) << record.error();
  auto view = protocol::parse_json(*record);
  ASSERT_TRUE(view.ok());
  EXPECT_TRUE(*view->find("verified")->boolean());
  // Every payload opens with the epoch key handed over at pairing.
  for (const protocol::Json& event : *view->find("events")->array()) EXPECT_FALSE(event.find("content")->is_null());

  EXPECT_EQ(run(forget_core(app, link)).value(), "null");
  EXPECT_EQ(run(answer_ask(app, link, "a1", true)).error(), "this app is not paired with a Core");
  EXPECT_EQ(run(approve_host(app, link, host, "hw-1")).error(), "this app is not paired with a Core");
  EXPECT_EQ(run(open_record(app, link)).error(), "this app is not paired with a Core");
}

}  // namespace
}  // namespace app
