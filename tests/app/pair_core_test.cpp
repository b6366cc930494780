// pair_core and forget_core against the stand-in Core, and the pairing scenario
// through app_info, dashboard and forget_core.
#include <gtest/gtest.h>

#include "core_on_loopback.h"
#include "korvend/quic/fingerprint.h"
#include "protocol/crypto/owner_signature.h"
#include "protocol/crypto/pairing.h"
#include "protocol/wire/core_public.h"
#include "result_matchers.h"
#include "src/commands/pair_result.h"

namespace app {
namespace {

using PairCore = CoreOnLoopback;

// Affects just the digits a to f of an id, so the result still spells the same key bytes.
std::string upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// Fixes the order of the two fields and checks that a quotation mark inside a value is escaped.
TEST(PairResultRecord, CodeThenFingerprint) {
  EXPECT_EQ(pair_result_to_json(PairResult{"012345", "AB:\"c\""}),
            R"({"confirmation_code":"012345","fingerprint":"AB:\"c\""})");
}

// Follows one pairing from start to end. The steps depend on each other: the dashboard reuses the
// connection left by pair_core, and the forgetting is checked against the files that pairing
// wrote.
TEST_F(PairCore, PairingThenDashboardThenForgetting) {
  protocol::Json paired = result_of("pair_core", pair_args(server->id_hex(), server->address_text()));
  const std::string fingerprint = korvend::key_fingerprint(core().id());
  const std::string code = *paired.find("confirmation_code")->string();
  EXPECT_EQ(code.size(), 6u);
  EXPECT_EQ(*paired.find("fingerprint")->string(), fingerprint);
  // Compared as text, so a change in field order or spacing of the pinned keys would fail here
  // too.
  EXPECT_EQ(read("pinned.json"), protocol::to_json_text(stand_in::head_public(core().keys())));
  EXPECT_EQ(read("core.json"),
            "{\"id\":\"" + server->id_hex() + "\",\"last_addr\":\"" + server->address_text() + "\",\"name\":null}");
  EXPECT_TRUE(link_holds_connection());
  // The Core paired with this app's owner key and derived the same code.
  auto pairing = core().with_state([](stand_in::CoreState& s, stand_in::CoreKnobs&) { return s.pairing; });
  ASSERT_TRUE(pairing);
  // The code depends on the Core's id, its head public keys and the owner's public key. Deriving
  // it from the key the Core recorded shows that both sides saw the same three inputs.
  EXPECT_EQ(protocol::derive_confirmation_code(core().id(), stand_in::head_public(core().keys()), pairing->owner_public),
            code);

  protocol::Json info = result_of("app_info");
  // The expected text is parsed and written again, so both sides pass through the same writer and
  // differ only if their content does.
  EXPECT_EQ(protocol::to_json_text(*info.find("core")),
            protocol::to_json_text(protocol::parse_json("{\"id\":\"" + server->id_hex() + "\",\"fingerprint\":\"" +
                                                        fingerprint + "\",\"name\":null}")
                                       .value()));

  protocol::Json dashboard = result_of("dashboard");
  EXPECT_EQ(*dashboard.find("reachable")->boolean(), true);
  EXPECT_EQ(*dashboard.find("paired_here")->boolean(), true);
  EXPECT_EQ(core().count("hello"), 0u);  // the pairing connection was reused, nothing probed

  // Read before forgetting, since forget_core must remove the pairing but leave the app's own keys
  // unchanged.
  const std::string device_key = read("device.key"), owner_key = read("owner.key"), epoch_key = read("epoch.key");
  EXPECT_THAT(call("forget_core"), Succeeds("null"));
  EXPECT_FALSE(exists("pinned.json"));
  EXPECT_FALSE(exists("core.json"));
  EXPECT_FALSE(link_holds_connection());
  EXPECT_EQ(read("device.key"), device_key);
  EXPECT_EQ(read("owner.key"), owner_key);
  EXPECT_EQ(read("epoch.key"), epoch_key);
  EXPECT_TRUE(result_of("app_info").find("core")->is_null());
  protocol::Json after = result_of("dashboard");
  // Without a pairing the dashboard still returns a result and carries the reason in its error
  // field, whereas the orders fail outright.
  EXPECT_EQ(*after.find("error")->string(), "this app is not paired with a Core");
  EXPECT_THAT(call("forget_core"), Succeeds("null"));  // nothing left to forget
}

// The capitals reach core.json unchanged, while the fingerprint is the same as for lower case
// because it is computed from the key and not from the text.
TEST_F(PairCore, UpperCaseIdIsKeptAsGiven) {
  protocol::Json paired = result_of("pair_core", pair_args(upper(server->id_hex()), server->address_text()));
  EXPECT_EQ(*paired.find("fingerprint")->string(), korvend::key_fingerprint(core().id()));
  EXPECT_EQ(read("core.json"), "{\"id\":\"" + upper(server->id_hex()) + "\",\"last_addr\":\"" +
                                   server->address_text() + "\",\"name\":null}");
}

TEST_F(PairCore, ArgumentsAreCheckedInOrderBeforeAnyConnection) {
  const std::string id = server->id_hex(), address = server->address_text();
  struct Case {
    std::string id, address, text;
  };
  // The first case has both a bad id and a bad address and expects the id's error, which fixes the
  // order of the checks. The others spoil one argument each: a stray space, a missing port, or a
  // host name where a numeric address is needed.
  const std::vector<Case> cases = {
      {id.substr(1), "nonsense", "bad core id"},
      {id + " ", address, "bad core id"},
      {id, " " + address, "bad address"},
      {id, "127.0.0.1", "bad address"},
      {id, "localhost:7443", "bad address"},
  };
  for (const Case& c : cases) {
    CommandResult r = call("pair_core", pair_args(c.id, c.address));
    ASSERT_FALSE(r.ok()) << c.id << " " << c.address;
    EXPECT_EQ(r.error(), c.text) << c.id << " " << c.address;
  }
  EXPECT_TRUE(core().received().empty());

  // A pinned.json alone counts as paired. Both arguments are bad here, so getting the pairing
  // error shows that this check comes before theirs.
  write("pinned.json", protocol::to_json_text(stand_in::head_public(core().keys())));
  CommandResult again = call("pair_core", pair_args("bad", "bad"));
  ASSERT_FALSE(again.ok());
  EXPECT_EQ(again.error(), "this app is already paired with a Core");
  EXPECT_FALSE(exists("core.json"));
}

// Pairing takes two requests, pair_offer and then pair. Each case spoils the answer to the first,
// and the app must stop there without sending the second or writing either pairing file.
TEST_F(PairCore, RefusedOffersWriteNothing) {
  struct Case {
    const char* what;
    std::function<void(stand_in::CoreKnobs&)> knob;
    std::string text;
  };
  const std::string malformed = "the Core offered malformed head keys", bad_nonce = "the Core sent a bad nonce";
  // The key lengths lie one byte either side of the right ones, 32 for Ed25519 and 1952 for
  // ML-DSA-65. "abc" has valid digits but an odd count; "0g" has an even count but an invalid
  // digit.
  const std::vector<Case> cases = {
      {"ed25519 31", [](auto& k) { k.offered_ed25519 = protocol::Bytes(31, 1); }, malformed},
      {"ed25519 33", [](auto& k) { k.offered_ed25519 = protocol::Bytes(33, 1); }, malformed},
      {"ml-dsa 1951", [](auto& k) { k.offered_ml_dsa_65 = protocol::Bytes(1951, 1); }, malformed},
      {"ml-dsa 1953", [](auto& k) { k.offered_ml_dsa_65 = protocol::Bytes(1953, 1); }, malformed},
      {"odd nonce", [](auto& k) { k.nonce_hex = "abc"; }, bad_nonce},
      {"non-hex nonce", [](auto& k) { k.nonce_hex = "0g"; }, bad_nonce},
      {"error reply", [](auto& k) { k.faults["pair_offer"].error = "pairing is switched off"; }, "pairing is switched off"},
      {"other reply", [](auto& k) { k.faults["pair_offer"].reply = R"({"op":"ack"})"; }, "unexpected answer: Ack"},
  };
  for (const Case& c : cases) {
    core().with_state([&](stand_in::CoreState&, stand_in::CoreKnobs& k) {
      // Starts from default knobs, otherwise the fault of an earlier case would still be active
      // and could hide the one under test.
      k = stand_in::CoreKnobs{};
      c.knob(k);
    });
    CommandResult r = pair();
    ASSERT_FALSE(r.ok()) << c.what;
    EXPECT_EQ(r.error(), c.text) << c.what;
    EXPECT_FALSE(exists("pinned.json")) << c.what;
    EXPECT_FALSE(exists("core.json")) << c.what;
    EXPECT_EQ(core().count("pair"), 0u) << c.what;
  }
  EXPECT_FALSE(link_holds_connection());
}

TEST_F(PairCore, DifferingCodesMeanSomeoneInTheMiddle) {
  // A known owner key, so the test knows the code the app will derive.
  std::array<std::uint8_t, 32> scalar;
  // The bytes 0x11 repeated give a number between 1 and the P-256 order, so it is a valid scalar.
  scalar.fill(0x11);
  write("owner.key", protocol::to_hex(scalar));
  const std::string code = protocol::derive_confirmation_code(
      core().id(), stand_in::head_public(core().keys()),
      protocol::owner_public_key(protocol::owner_key_from_scalar(scalar).value()));
  std::string changed = code;
  // Changes the last of the six digits to one that surely differs: 012345 becomes 012340, and a
  // code ending in 0 ends in 1 instead.
  changed[5] = changed[5] == '0' ? '1' : '0';
  // Besides a wrong digit, the code is tried one character short, one too long and empty, so a
  // comparison of just a common part would not pass.
  for (const std::string& lie : {changed, code.substr(1), code + "0", std::string()}) {
    core().with_state([&](stand_in::CoreState& s, stand_in::CoreKnobs& k) {
      // Each attempt has to meet an unpaired Core, since the mismatch shows up only after the Core
      // has answered the pair request.
      s.pairing.reset();
      k.confirmation_code = lie;
    });
    CommandResult r = pair();
    ASSERT_FALSE(r.ok()) << lie;
    EXPECT_EQ(r.error(), "confirmation codes differ: someone may be in the middle") << lie;
    EXPECT_FALSE(exists("pinned.json"));
    EXPECT_FALSE(exists("core.json"));
    EXPECT_FALSE(link_holds_connection());
  }
  core().with_state([&](stand_in::CoreState& s, stand_in::CoreKnobs& k) {
    s.pairing.reset();
    // Without the override the Core reports the code it derived. It must equal the one computed
    // above, which also shows that the failed attempts kept owner.key.
    k.confirmation_code.reset();
  });
  EXPECT_EQ(*result_of("pair_core", pair_args(server->id_hex(), server->address_text())).find("confirmation_code")->string(),
            code);
}

// A directory in the place of core.json makes that write fail, and the file inside keeps the
// directory from being removed or replaced as an empty one. The pairing must then be undone: no
// pinned.json and no cached connection.
TEST_F(PairCore, AFailedWriteOfCoreJsonLeavesNoHalfPairing) {
  std::filesystem::create_directory(dir_ / "core.json");
  std::ofstream(dir_ / "core.json" / "keep") << "x";
  CommandResult r = pair();
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "Is a directory");
  EXPECT_FALSE(exists("pinned.json"));
  EXPECT_FALSE(link_holds_connection());

  std::filesystem::remove_all(dir_ / "core.json");
  // The app has dropped its side of the pairing, so the Core's side is cleared as well before the
  // retry.
  core().with_state([](stand_in::CoreState& s, stand_in::CoreKnobs&) { s.pairing.reset(); });
  CommandResult again = pair();
  EXPECT_TRUE(again.ok()) << again.error();
}

// The address is right but one digit of the id is changed, so the Core that answers has a
// different key from the one asked for. The connection must fail before any request reaches the
// Core; the error text itself is left open.
TEST_F(PairCore, AnotherCoreKeyIsRefusedByThePin) {
  std::string other = server->id_hex();
  other[0] = other[0] == 'a' ? 'b' : 'a';
  CommandResult r = call("pair_core", pair_args(other, server->address_text()));
  ASSERT_FALSE(r.ok());
  EXPECT_TRUE(core().received().empty()) << r.error();
  EXPECT_FALSE(exists("pinned.json"));
  EXPECT_FALSE(exists("core.json"));
}

// Both calls are started before either result is awaited, so they can overlap.
TEST_F(PairCore, TwoPairingsAtOnceLeaveOnePairing) {
  std::future<CommandResult> first = start_call("pair_core", pair_args(server->id_hex(), server->address_text()));
  std::future<CommandResult> second = start_call("pair_core", pair_args(server->id_hex(), server->address_text()));
  CommandResult a = first.get(), b = second.get();
  // Exactly one call must succeed. Which one does, and which of the two refusals the other gets,
  // depends on timing: it may arrive during the first pairing or after it.
  ASSERT_NE(a.ok(), b.ok()) << (a.ok() ? "" : a.error()) << (b.ok() ? "" : b.error());
  const std::string refusal = a.ok() ? b.error() : a.error();
  EXPECT_TRUE(refusal == "a pairing is already under way" || refusal == "this app is already paired with a Core")
      << refusal;
  // The losing call must not have reached the pair request, so the Core saw one.
  EXPECT_EQ(core().count("pair"), 1u);
  EXPECT_EQ(read("pinned.json"), protocol::to_json_text(stand_in::head_public(core().keys())));
}

}  // namespace
}  // namespace app
