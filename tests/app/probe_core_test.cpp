// probe_core against the stand-in Core: the address forms, what the hello tells,
// and how the probe's connection ends.
#include <gtest/gtest.h>

#include "core_on_loopback.h"
#include "korvend/quic/fingerprint.h"

namespace app {
namespace {

using ProbeCore = CoreOnLoopback;

protocol::Json address_arg(const std::string& address) { return protocol::JsonObject{{"address", address}}; }

// The reply is compared as one string, so the member order counts as well as the values.
TEST_F(ProbeCore, TellsWhoTheCoreIsAndClosesTheProbe) {
  const std::string address = server->address_text();
  // The second form has blanks around the address. The expected reply holds the bare address both
  // times, so the command has to trim what was typed before echoing it.
  for (const std::string& typed : {address, "  " + address + "\t"}) {
    CommandResult r = call("probe_core", address_arg(typed));
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(*r, "{\"id\":\"" + protocol::to_hex(core().id()) + "\",\"fingerprint\":\"" +
                      korvend::key_fingerprint(core().id()) + "\",\"name\":\"lab\",\"state\":\"unpaired\",\"address\":\"" +
                      address + "\"}");
  }
  // The closes arrive at the Core's side some time after the command returns, so the list is read
  // only once both probes have shown up in it.
  ASSERT_TRUE(eventually([&] { return server->server().closes().size() == 2; }));
  for (const stand_in::SeenClose& close : server->server().closes()) {
    // An application close with code 0 and the reason "probe" marks a deliberate end, as opposed
    // to a connection that was dropped or timed out.
    EXPECT_TRUE(close.application);
    EXPECT_EQ(close.code, 0u);
    EXPECT_EQ(close.reason, "probe");
  }
  // A probe must not look like a pairing afterwards: no connection is kept in the link and no
  // core.json is written, though the device key does exist.
  EXPECT_FALSE(link_holds_connection());
  EXPECT_FALSE(exists("core.json"));
  EXPECT_TRUE(exists("device.key"));
}

TEST_F(ProbeCore, NameAndStateFromTheHello) {
  struct Case {
    const char* what;
    std::function<void(stand_in::CoreState&)> set;
    std::string name, state;
  };
  // A Core without a configuration gets the fallback name "ZELK Core", while a configured name
  // that is empty is passed on as empty. The two must not be merged.
  const std::vector<Case> cases = {
      {"no configuration", [](auto& s) { s.hello_with_config = false; }, "ZELK Core", "unpaired"},
      {"empty name", [](auto& s) { s.config.name = ""; }, "", "unpaired"},
      {"paired with another app", [](auto& s) { s.pairing = stand_in::Pairing{}; }, "lab", "active"},
  };
  for (const Case& c : cases) {
    // Starting from a fresh CoreState keeps one case's pairing or configuration out of the next;
    // c.set then changes just what the case is about.
    core().with_state([&](stand_in::CoreState& s, stand_in::CoreKnobs&) {
      s = stand_in::CoreState{};
      c.set(s);
    });
    protocol::Json found = result_of("probe_core", address_arg(server->address_text()));
    EXPECT_EQ(*found.find("name")->string(), c.name) << c.what;
    EXPECT_EQ(*found.find("state")->string(), c.state) << c.what;
  }
}

// After a forget the Core still knows this device: the probe says so, and the
// same Core pairs again; a Core paired with another device stays "active".
TEST_F(ProbeCore, TellsThisDevicesPairingFromAnothers) {
  ASSERT_TRUE(pair().ok());
  ASSERT_TRUE(call("forget_core").ok());
  protocol::Json found = result_of("probe_core", address_arg(server->address_text()));
  EXPECT_EQ(*found.find("state")->string(), "paired_here");
  // The hello shows only that some pairing exists, so the probe sends one status request to learn
  // whose it is. The count spans the whole test, so pairing and forgetting sent none.
  EXPECT_EQ(core().count("status"), 1u);
  CommandResult again = pair();
  ASSERT_TRUE(again.ok()) << again.error();
  EXPECT_TRUE(exists("pinned.json"));

  ASSERT_TRUE(call("forget_core").ok());
  // Replaces only the device in the pairing the Core holds, leaving owner and epoch keys alone, so
  // the device decides between "paired_here" and "active". The pairing is set at this point
  // because the second pair() succeeded.
  core().with_state([](stand_in::CoreState& s, stand_in::CoreKnobs&) { s.pairing->device = stand_in::Key32{}; });
  found = result_of("probe_core", address_arg(server->address_text()));
  EXPECT_EQ(*found.find("state")->string(), "active");
}

// What the status request of a probe of a paired Core cannot tell is a failure,
// never a guess about whose pairing it is.
TEST_F(ProbeCore, AStatusThatTellsNothingFailsTheProbe) {
  // The pairing makes the probe go on from hello to status, and the fault then answers status with
  // a reply that parses but is of the wrong kind.
  core().with_state([](stand_in::CoreState& s, stand_in::CoreKnobs& k) {
    s.pairing = stand_in::Pairing{};
    k.faults["status"].reply = R"({"op":"ack"})";
  });
  CommandResult r = call("probe_core", address_arg(server->address_text()));
  ASSERT_FALSE(r.ok()) << *r;
  EXPECT_EQ(r.error(), "unexpected answer: Ack");
  // The hello itself was answered normally, and the failure at the status step does not make the
  // probe start over.
  EXPECT_EQ(core().count("hello"), 1u);
}

// An error reply hands its message through unchanged, whereas a well-formed reply of another kind
// is reported by the name of that kind.
TEST_F(ProbeCore, RefusedRepliesOnlyReleaseTheConnection) {
  struct Case {
    const char* what;
    std::optional<std::string> error, reply;
    std::string text;
  };
  const std::vector<Case> cases = {
      {"error reply", "busy, try later", std::nullopt, "busy, try later"},
      {"other reply", std::nullopt, R"({"op":"ack"})", "unexpected answer: Ack"},
  };
  // closes() keeps growing over the test, so the first case waits for one close and the second for
  // two.
  std::size_t expected_closes = 0;
  for (const Case& c : cases) {
    core().with_state([&](stand_in::CoreState&, stand_in::CoreKnobs& k) { 
      // Both fields are assigned in every round, so the empty one also clears what the previous
      // case had put there.
      k.faults["hello"].error = c.error;
      k.faults["hello"].reply = c.reply;
    });
    CommandResult r = call("probe_core", address_arg(server->address_text()));
    ASSERT_FALSE(r.ok()) << c.what;
    EXPECT_EQ(r.error(), c.text) << c.what;
    ++expected_closes;
    ASSERT_TRUE(eventually([&] { return server->server().closes().size() == expected_closes; })) << c.what;
    // The reason "probe" is kept for a probe that got its answer; after a refused reply the
    // connection ends without it.
    EXPECT_NE(server->server().closes().back().reason, "probe") << c.what;
  }
}

// A neighbour that signs with its own key but whose certificate shows this
// Core's id after the key header: probing it must not report this Core's id.
TEST_F(ProbeCore, ANeighbourShowingAnotherCoresKeyIsRefused) {
  // Both certificate forms have to end in the same refusal, since neither shows its key in the one
  // accepted shape.
  for (auto form : {stand_in::Certificate::long_form_key, stand_in::Certificate::null_key_parameters}) {
    auto impostor =
        stand_in::LoopbackCore::start(stand_in::make_core_keys(), {.certificate = form, .decoy = core().id()});
    ASSERT_TRUE(impostor.ok()) << impostor.error();
    CommandResult r = call("probe_core", address_arg((*impostor)->address_text()));
    ASSERT_FALSE(r.ok()) << *r;
    EXPECT_EQ(r.error(), "connection failed: certificate refused: certificate does not carry one Ed25519 key");
    // The refusal falls while connecting, so not even the hello reaches the impostor.
    EXPECT_TRUE((*impostor)->core().received().empty());
  }
}

// In order: nothing, a host name, three octets instead of four, a colon with no port, a bracketed
// IPv6 address with no port, and a port above 65535. One message serves them all, and no request
// goes out.
TEST_F(ProbeCore, TextsThatAreNoAddress) {
  for (const std::string typed : {"", "core.local", "192.168.88", "127.0.0.1:", "[::1]", "127.0.0.1:99999"}) {
    CommandResult r = call("probe_core", address_arg(typed));
    ASSERT_FALSE(r.ok()) << typed;
    EXPECT_EQ(r.error(), "type an address like 192.168.88.20 or 192.168.88.20:7443") << typed;
  }
  EXPECT_TRUE(core().received().empty());
}

}  // namespace
}  // namespace app
