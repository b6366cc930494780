// The stand-in Core driven by hand with the protocol's own functions, the way the
// app talks to it, without any transport.
#include "stand_in/core.h"

#include <gtest/gtest.h>
#include <sodium.h>

#include <chrono>
#include <thread>

#include "protocol/crypto/head_verification.h"
#include "protocol/crypto/owner_signature.h"
#include "protocol/crypto/pairing.h"
#include "protocol/crypto/record_chain.h"
#include "protocol/crypto/sealed_payload.h"
#include "protocol/json/json_reader.h"
#include "protocol/json/json_writer.h"
#include "protocol/wire/core_public.h"
#include "protocol/wire/record_event.h"
#include "protocol/wire/request.h"
#include "protocol/wire/response.h"
#include "protocol/wire/signed_head.h"

namespace stand_in {
namespace {

using protocol::Bytes;

// Every reply is read with the app's own reader.
protocol::Response read(const std::string& text) {
  protocol::Result<protocol::Response> reply = protocol::response_from_json(text);
  // EXPECT records the failure and lets the function go on, so an unreadable reply must still
  // produce a value. The ErrorReply serves for that and spares callers a dereference of an empty
  // result.
  EXPECT_TRUE(reply.ok()) << reply.error() << " in " << text;
  return reply ? *reply : protocol::Response{protocol::ErrorReply{"unreadable reply"}};
}

std::string op_of(const std::string& text) { return std::string(protocol::response_op_name(read(text))); }

template <class T>
T as(const std::string& text) {
  protocol::Response reply = read(text);
  // The reply's kind is a variant, and get_if gives null when it holds another type. The test is
  // then marked failed and continues with an empty T, so a caller that indexes into a list from
  // here should check its size first.
  if (const T* kind = std::get_if<T>(&reply.kind)) return *kind;
  ADD_FAILURE() << "unexpected reply " << text;
  return T{};
}

std::string error_of(const std::string& text) { return as<protocol::ErrorReply>(text).message; }

// The app's side: its device key, owner key and epoch secret.
struct Owner {
  Key32 device{};
  protocol::OwnerKey owner;
  protocol::Secret<32> epoch;

  Owner() : owner(random_owner_key()) {
    randombytes_buf(device.data(), device.size());
    randombytes_buf(epoch.data(), epoch.size());
  }

  // Not every 32-byte value is a P-256 private key: zero and values from the group order upwards
  // are excluded. Drawing again until a key comes back is simpler than reducing the number, and a
  // repeat is very rare.
  static protocol::OwnerKey random_owner_key() {
    for (;;) {
      std::array<std::uint8_t, 32> scalar;
      randombytes_buf(scalar.data(), scalar.size());
      auto key = protocol::owner_key_from_scalar(scalar);
      if (key) return *key;
    }
  }

  // The signature comes back as text, ready for a request's signature field.
  std::string sign(const Bytes& payload) const { return *protocol::sign_as_owner(owner, payload); }
  std::string owner_public_hex() const { return protocol::to_hex(protocol::owner_public_key(owner)); }
};

struct Offer {
  protocol::CorePublic keys;
  // Kept as text because some tests make the Core offer a nonce that is not hex; pair() decodes it
  // when it needs the bytes.
  std::string nonce_hex;
};

// A pair request is refused until an offer has been asked for, so tests that build their own pair
// request call this first.
Offer ask_offer(Core& core, const Owner& app) {
  protocol::OfferReply offer = as<protocol::OfferReply>(core.handle(R"({"op":"pair_offer"})", app.device));
  return Offer{offer.core_public, offer.nonce};
}

// Accepts any request struct and wraps it in the protocol's Request, so messages take the same
// writer the app uses.
std::string request(auto op) { return protocol::request_to_json(protocol::Request{std::move(op)}); }

// The signature is a parameter and is not made here, so a test can join correct keys with a wrong
// signature.
std::string pair_request(const Owner& app, const std::string& signature) {
  return request(protocol::PairRequest{app.owner_public_hex(), protocol::to_hex(protocol::epoch_public_key(app.epoch)),
                                       signature});
}

// Offer, transcript signed by the owner, pair: the Core's reply.
std::string pair(Core& core, const Owner& app) {
  // The transcript binds the nonce, the Core id, the offered head keys and the device key. The
  // same device key must go to handle(), since that is the one the Core sees on the connection.
  Offer offer = ask_offer(core, app);
  Bytes transcript = protocol::pair_transcript(*protocol::from_hex(offer.nonce_hex), core.id(), offer.keys, app.device);
  return core.handle(pair_request(app, app.sign(transcript)), app.device);
}

// Works from the Core's real head keys and not from the offered ones, so it stays the right code
// even when a knob changes the offer.
std::string app_code(const Core& core, const Owner& app) {
  return protocol::derive_confirmation_code(core.id(), head_public(core.keys()), protocol::owner_public_key(app.owner));
}

// Starts each test with a paired Core and a record of five events, seq 0 to 4. GoogleTest builds a
// new fixture object per test, so knobs and state set in one do not reach the next.
class PairedCore : public ::testing::Test {
 protected:
  void SetUp() override {
    core.with_state([](CoreState& state, CoreKnobs&) { add_record_events(state, 5); });
    // A fatal assertion in SetUp keeps the test body from running against an unpaired Core.
    ASSERT_EQ(op_of(pair(core, app)), "paired");
  }

  std::vector<protocol::SignedHead> heads() {
    // A null since asks for the whole list.
    return as<protocol::HeadsReply>(core.handle(R"({"op":"heads","since":null})", app.device)).heads;
  }

  std::string open_record(std::uint64_t to_seq) {
    // The signature covers the range and the time stamp, so 0, to_seq and 1234 must be the same in
    // the payload and in the request. The end is inclusive: to_seq 4 brings five events.
    std::string signature = app.sign(protocol::open_record_payload(0, to_seq, 1234));
    return core.handle(request(protocol::OpenRecordRequest{0, to_seq, 1234, signature}), app.device);
  }

  std::vector<protocol::RecordEvent> record(std::uint64_t to_seq) {
    return as<protocol::RecordReply>(open_record(to_seq)).events;
  }

  Core core;
  Owner app;
};

TEST(StandInCorePairing, CodesMatchAndThePairedDeviceAloneMayRead) {
  Core core;
  Owner app;
  // The refusal before pairing has its own text, which tells it apart from the refusal of a wrong
  // device further down.
  EXPECT_EQ(error_of(core.handle(R"({"op":"status"})", app.device)), "this Core is not paired");

  EXPECT_EQ(as<protocol::PairedReply>(pair(core, app)).confirmation_code, app_code(core, app));

  core.with_state([&](CoreState& state, CoreKnobs&) {
    // ASSERT_TRUE returns from the lambda, not from the test. It protects the two dereferences
    // below it and requires the lambda to return void.
    ASSERT_TRUE(state.pairing);
    EXPECT_EQ(state.pairing->device, app.device);
    EXPECT_EQ(state.pairing->epoch_public, protocol::epoch_public_key(app.epoch));
  });
  EXPECT_EQ(op_of(core.handle(R"({"op":"status"})", app.device)), "status");
  Key32 other_device{};
  EXPECT_EQ(error_of(core.handle(R"({"op":"status"})", other_device)), "only the paired ostrel may read this Core");

  // last() gives the request as the Core read it, so this also checks that the owner key survived
  // writing and reading.
  std::optional<protocol::PairRequest> seen = core.last<protocol::PairRequest>();
  ASSERT_TRUE(seen);
  EXPECT_EQ(seen->owner_public, app.owner_public_hex());

  // The same owner may pair again (say from a new install); another owner may not.
  EXPECT_EQ(op_of(pair(core, app)), "paired");
  // pair() asks for a fresh offer and signs it correctly with the new owner's key, so the refusal
  // comes from the existing pairing and not from a bad signature.
  EXPECT_EQ(error_of(pair(core, Owner())), "this Core is already paired with another owner");
}

TEST(StandInCorePairing, RefusesAPairingTheOwnerDidNotSign) {
  struct Case {
    const char* what;
    // Builds the signature from the offer just received, because the nonce and the Core's keys are
    // not known when the table is written.
    std::function<std::string(Core&, const Owner&, const Offer&)> signature;
  };
  const std::vector<Case> cases = {
      {"another owner key",
       [](Core& core, const Owner&, const Offer& offer) {
         Owner stranger;
         return stranger.sign(protocol::pair_transcript(*protocol::from_hex(offer.nonce_hex), core.id(), offer.keys,
                                                        stranger.device));
       }},
      {"another nonce",
       [](Core& core, const Owner& app, const Offer& offer) {
         return app.sign(protocol::pair_transcript(Bytes{1, 2, 3}, core.id(), offer.keys, app.device));
       }},
      {"another device key",
       [](Core& core, const Owner& app, const Offer& offer) {
         Key32 device{};
         return app.sign(protocol::pair_transcript(*protocol::from_hex(offer.nonce_hex), core.id(), offer.keys, device));
       }},
      {"no DER at all", [](Core&, const Owner&, const Offer&) { return std::string("zz"); }},
  };
  for (const Case& c : cases) {
    // Every case gets its own Core and owner, so an earlier attempt cannot influence a later one
    // and the pairing check below starts from none.
    Core core;
    Owner app;
    Offer offer = ask_offer(core, app);
    EXPECT_EQ(error_of(core.handle(pair_request(app, c.signature(core, app, offer)), app.device)),
              "the owner signature does not verify")
        << c.what;
    // An error reply alone would not prove that nothing was stored, so the state is looked at as
    // well.
    EXPECT_FALSE(core.with_state([](CoreState& s, CoreKnobs&) { return s.pairing.has_value(); })) << c.what;
  }

  Core core;
  Owner app;
  // "00" is no valid signature either, yet the reply speaks of the offer: that check comes before
  // the signature is examined.
  EXPECT_EQ(error_of(core.handle(pair_request(app, "00"), app.device)), "ask for a pairing offer first");
}

TEST(StandInCorePairing, KnobsChangeWhatTheOfferAndTheCodeSay) {
  Core core;
  Owner app;
  const std::string good = app_code(core, app);
  std::string shorter = good.substr(1);
  std::string other = good;
  // Swaps the sixth character for a digit it is not: '0' becomes '1' and anything else becomes
  // '0'. The code keeps its length and is sure to differ.
  other[5] = other[5] == '0' ? '1' : '0';
  for (const std::string& code : {shorter, other}) {
    Core liar;
    liar.with_state([&](CoreState&, CoreKnobs& k) { k.confirmation_code = code; });
    EXPECT_EQ(as<protocol::PairedReply>(pair(liar, app)).confirmation_code, code);
    // liar has keys of its own, so the comparison uses the code for liar and not good, which
    // belongs to core.
    EXPECT_NE(code, app_code(liar, app));
  }

  // One byte less and one more than the 32 of a real Ed25519 key. The offer must carry them
  // unchanged so that the reader's caller can be tested with wrong sizes.
  for (std::size_t size : {31, 33}) {
    core.with_state([&](CoreState&, CoreKnobs& k) { k.offered_ed25519 = Bytes(size, 7); });
    EXPECT_EQ(ask_offer(core, app).keys.ed25519.size(), size);
  }
  // The same for ML-DSA-65, whose public key has 1952 bytes.
  for (std::size_t size : {1951, 1953}) {
    core.with_state([&](CoreState&, CoreKnobs& k) { k.offered_ml_dsa_65 = Bytes(size, 7); });
    EXPECT_EQ(ask_offer(core, app).keys.ml_dsa_65.size(), size);
  }
  // "abc" has an odd number of digits and "0g" a character that is not hex. Both come back as
  // sent, so reading the reply does not decode the nonce.
  for (const char* nonce : {"abc", "0g", ""}) {
    core.with_state([&](CoreState&, CoreKnobs& k) { k.nonce_hex = nonce; });
    EXPECT_EQ(ask_offer(core, app).nonce_hex, nonce);
  }
}

TEST_F(PairedCore, HeadsVerifyOverTheRecordChainAndBreakWhereAsked) {
  const protocol::CorePublic pinned = head_public(core.keys());
  std::vector<protocol::SignedHead> got = heads();
  ASSERT_EQ(got.size(), 5u);
  for (const protocol::SignedHead& head : got) EXPECT_TRUE(protocol::verify_signed_head(head, pinned)) << head.seq;

  core.with_state([](CoreState&, CoreKnobs& k) {
    // Positions count in the list sent. Here every event has a head and all are asked for, so
    // position and seq are the same.
    k.bad_ed25519_heads = {0};
    k.bad_ml_dsa_heads = {2, 4};
  });
  got = heads();
  ASSERT_EQ(got.size(), 5u);
  for (std::size_t i = 0; i < got.size(); ++i) {
    // Head 0 fails by its Ed25519 signature, heads 2 and 4 by ML-DSA-65. Only 1 and 3 pass, which
    // shows that one good signature out of two is not enough.
    EXPECT_EQ(protocol::verify_signed_head(got[i], pinned), i == 1 || i == 3) << i;
  }
}

TEST_F(PairedCore, ManyHeadsAreSignedOnceAndListedInOrder) {
  // Added to the fixture's 5 events, 115 make 120.
  core.with_state([](CoreState& state, CoreKnobs&) { add_record_events(state, 115); });
  std::vector<protocol::SignedHead> got = heads();
  ASSERT_EQ(got.size(), 120u);
  for (std::size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i].seq, i);
  EXPECT_TRUE(protocol::verify_signed_head(got.back(), head_public(core.keys())));
  EXPECT_EQ(core.heads(), core.heads());  // nothing re-signed between two asks
}

TEST_F(PairedCore, SinceListsTheHeadsAboveItAndOldHeadsMayGoUnsigned) {
  auto seqs = [&](std::string_view request) {
    std::vector<std::uint64_t> out;
    for (const auto& head : as<protocol::HeadsReply>(core.handle(request, app.device)).heads) out.push_back(head.seq);
    return out;
  };
  // since is exclusive: 2 leaves out head 2 itself and gives 3 and 4, and 4, the last seq, leaves
  // nothing.
  EXPECT_EQ(seqs(R"({"op":"heads","since":2})"), (std::vector<std::uint64_t>{3, 4}));
  EXPECT_EQ(seqs(R"({"op":"heads","since":4})"), std::vector<std::uint64_t>{});

  // A changed signing start makes SealedRecord rebuild from seq 0, so heads 0 to 2, which verified
  // before, now carry filler signatures.
  core.with_state([](CoreState& state, CoreKnobs&) { state.heads_signed_from = 3; });
  const std::vector<protocol::SignedHead> got = heads();
  ASSERT_EQ(got.size(), 5u);
  for (std::size_t i = 0; i < got.size(); ++i) {
    EXPECT_EQ(protocol::verify_signed_head(got[i], head_public(core.keys())), i >= 3) << i;
    // The filler has the real length, so an old head fails in verification and not for its size.
    EXPECT_EQ(got[i].ml_dsa_65_sig.size(), 3309u);
  }
}

TEST_F(PairedCore, RecordOpensWithTheEpochKeyAndItsChainMeetsTheLastHead) {
  const protocol::SignedHead last = heads().back();
  std::vector<protocol::RecordEvent> events = record(last.seq);
  ASSERT_EQ(events.size(), 5u);

  std::vector<protocol::ChainEvent> chain;
  for (const protocol::RecordEvent& e : events) {
    Bytes blob = *protocol::from_hex(e.payload);
    auto opened = protocol::open_sealed(app.epoch, blob);
    // The result is a variant of bytes or an error; std::get on the wrong one would throw, so the
    // type is asserted first.
    ASSERT_TRUE(std::holds_alternative<Bytes>(opened)) << e.seq;
    Bytes plain = std::get<Bytes>(opened);
    EXPECT_TRUE(protocol::parse_json(std::string(plain.begin(), plain.end())).ok());
    // The chain takes the sealed blob, not the opened text, so it can be checked without the epoch
    // secret.
    chain.push_back({e.seq, e.timestamp_ms, e.kind, blob});
  }
  EXPECT_EQ(protocol::verify_record_chain(chain, last.seq, last.head), protocol::ChainOutcome(protocol::Matched{}));
}

TEST_F(PairedCore, RecordKnobsBreakTheChainOrThePayloads) {
  // Fetched before any knob is set, so it covers the unaltered events. The lambda compares each
  // later record with this head.
  const protocol::SignedHead last = heads().back();
  auto outcome = [&] {
    std::vector<protocol::ChainEvent> chain;
    for (const protocol::RecordEvent& e : record(last.seq)) {
      chain.push_back({e.seq, e.timestamp_ms, e.kind, *protocol::from_hex(e.payload)});
    }
    return protocol::verify_record_chain(chain, last.seq, last.head);
  };
  core.with_state([](CoreState&, CoreKnobs& k) { k.record_drop_seq = 2; });
  // The events arrive as 0, 1, 3, 4: the chain expects 2 and meets 3.
  EXPECT_EQ(outcome(), protocol::ChainOutcome(protocol::Gap{2, 3}));
  core.with_state([](CoreState&, CoreKnobs& k) {
    // The drop is cleared first, since a gap would be reported in place of the mismatch this step
    // is after.
    k.record_drop_seq.reset();
    k.record_altered = true;
  });
  // No seq is missing now, so the walk reaches the end, and only the final hash shows that a time
  // stamp was changed.
  EXPECT_EQ(outcome(), protocol::ChainOutcome(protocol::Unmatched{last.seq}));

  // These edits go into the record itself, unlike the knobs above, so the chain and heads are made
  // from the changed entries.
  core.with_state([](CoreState& state, CoreKnobs& k) {
    k.record_altered = false;
    state.record[0].sealed_to_other_key = true;
    state.record[1].plaintext = "not json";
    state.record[2].payload_hex = "zz";
    state.record[3].kind = 0;
  });
  // The edit to entry 0 replaces all the heads, so the one fetched at the start no longer fits.
  const protocol::SignedHead new_last = heads().back();
  std::vector<protocol::RecordEvent> events = record(new_last.seq);
  ASSERT_EQ(events.size(), 5u);
  auto opened0 = protocol::open_sealed(app.epoch, *protocol::from_hex(events[0].payload));
  EXPECT_EQ(std::get<protocol::SealError>(opened0), protocol::SealError::Undecryptable);
  auto opened1 = std::get<Bytes>(protocol::open_sealed(app.epoch, *protocol::from_hex(events[1].payload)));
  EXPECT_EQ(std::string(opened1.begin(), opened1.end()), "not json");
  // "zz" is compared as text and must not be decoded here: from_hex would give no value to
  // dereference.
  EXPECT_EQ(events[2].payload, "zz");
  EXPECT_EQ(events[3].kind, 0);
}

TEST_F(PairedCore, OrdersNeedTheOwnerSignature) {
  // 64 hex digits decode to 32 bytes, the size the approval payload requires of a host id.
  const std::string host_id(64, 'a');
  core.with_state([&](CoreState& state, CoreKnobs&) {
    state.hosts.push_back(make_host(host_id, "build-1", "10.0.0.5", "hw-1"));
    state.hosts[0].contained = true;
    state.asks.push_back({"ask-1", "s", "bash", "rm -rf", "build-1", 5});
  });
  Owner stranger;

  auto answer = [&](const Owner& signer) {
    std::string signature = signer.sign(protocol::answer_payload("ask-1", true));
    return core.handle(request(protocol::AnswerRequest{"ask-1", true, signature}), app.device);
  };
  // The stranger goes first on purpose: had the refused order removed the ask, the owner's answer
  // after it could not be acknowledged.
  EXPECT_EQ(error_of(answer(stranger)), "the owner signature does not verify");
  EXPECT_EQ(answer(app), R"({"op":"ack"})");
  // A good answer uses the ask up, so repeating the very same signed order finds nothing.
  EXPECT_EQ(error_of(answer(app)), "no such ask");

  auto release = [&](const Owner& signer) {
    // Release names the host by its address, while approve and identify below use the id.
    std::string signature = signer.sign(protocol::release_payload("10.0.0.5", 9));
    return core.handle(request(protocol::ReleaseRequest{"10.0.0.5", 9, signature}), app.device);
  };
  EXPECT_EQ(error_of(release(stranger)), "the owner signature does not verify");
  EXPECT_EQ(release(app), R"({"op":"ack"})");

  auto approve = [&](const Owner& signer) {
    Bytes host = *protocol::from_hex(host_id);
    Bytes payload = protocol::approve_host_payload(core.id(), std::span<const std::uint8_t, 32>(host.data(), 32),
                                                   "hw-1", 77);
    // Core id, host, hwid and time repeat what was signed above; a difference in one of them would
    // make the owner's own signature fail.
    protocol::Approval approval{core.id_hex(), host_id, "hw-1", 77, signer.sign(payload)};
    return core.handle(request(protocol::ApproveHostRequest{approval}), app.device);
  };
  EXPECT_EQ(error_of(approve(stranger)), "the owner signature does not verify");
  EXPECT_EQ(approve(app), R"({"op":"ack"})");

  // An ack says only that the order was taken. The state shows its effect: the ask gone, the host
  // released and approved.
  core.with_state([](CoreState& state, CoreKnobs&) {
    EXPECT_TRUE(state.asks.empty());
    EXPECT_FALSE(state.hosts[0].contained);
    EXPECT_TRUE(state.hosts[0].approved);
  });
  // Identify carries no signature; what is checked here is that the host is known and that the
  // paired device asks.
  EXPECT_EQ(core.handle(R"({"op":"identify","host":")" + host_id + R"("})", app.device), R"({"op":"ack"})");
  EXPECT_EQ(error_of(core.handle(R"({"op":"identify","host":"nobody"})", app.device)), "no such host");

  Key32 other_device{};
  EXPECT_EQ(error_of(core.handle(R"({"op":"identify","host":")" + host_id + R"("})", other_device)),
            "only the paired ostrel may give this Core orders");
  // No ask "x" exists, yet the reply names the missing field: reading the request comes before
  // looking anything up.
  EXPECT_EQ(error_of(core.handle(R"({"op":"answer","id":"x","allow":true})", app.device)),
            "malformed request: missing field `signature`");
}

TEST_F(PairedCore, ConfigureFollowsTheCurrentVersionAndConfirms) {
  auto configure = [&](const protocol::ConfigUpdate& update, const Owner& signer) {
    std::string signature = signer.sign(protocol::configure_payload(update));
    return core.handle(request(protocol::ConfigureRequest{update, signature}), app.device);
  };
  protocol::ConfigUpdate update{.name = "kitchen", .firewall = {}, .version = 1, .prev = "", .enterprise_signer = {},
                                .thresholds = {protocol::Severity::low, protocol::Severity::critical}};
  // Version and content are right for the first change, so the signature is the sole ground for
  // refusal, and the same update succeeds next.
  EXPECT_EQ(error_of(configure(update, Owner())), "the owner signature does not verify");

  const protocol::ConfigSummary confirmed = as<protocol::ConfiguredReply>(configure(update, app)).config;
  EXPECT_EQ(confirmed.name, "kitchen");
  EXPECT_EQ(confirmed.version, 1u);
  EXPECT_EQ(confirmed.thresholds, update.thresholds);
  EXPECT_FALSE(confirmed.hash.empty());
  // Compares the whole update as the Core read it with the one sent, which covers fields that the
  // confirmation does not repeat.
  EXPECT_EQ(core.last<protocol::ConfigureRequest>()->config, update);

  // The Core now stands at version 1, so the same update is out of date and 2 is demanded.
  EXPECT_EQ(error_of(configure(update, app)), "the configuration version must be 2");
  // Raising the version alone is not enough: prev must also carry the hash from the last
  // confirmation. Setting one at a time brings out each error by itself.
  update.version = 2;
  EXPECT_EQ(error_of(configure(update, app)), "the configuration does not follow the current one");
  update.prev = confirmed.hash;
  core.with_state([](CoreState&, CoreKnobs& k) { k.configured_name = "renamed"; });
  EXPECT_EQ(as<protocol::ConfiguredReply>(configure(update, app)).config.name, "renamed");
}

TEST_F(PairedCore, StatusCanFollowTheCoresOwnState) {
  core.with_state([](CoreState& state, CoreKnobs&) {
    state.status_from_state = true;
    state.config.name = "kitchen";
    state.config.thresholds = {protocol::Severity::low, protocol::Severity::critical};
  });
  protocol::Json status = as<protocol::StatusReply>(core.handle(R"({"op":"status"})", app.device)).status;
  // Taken through the heads request, so the status is checked against what a client would see as
  // the newest head: seq 4 for the five events.
  const std::vector<protocol::SignedHead> signed_heads = heads();
  ASSERT_FALSE(signed_heads.empty());
  // The app's reader keeps the members in name order.
  EXPECT_EQ(protocol::to_json_text(status),
            R"({"events":5,"firewall":"dry_run","head":")" + protocol::to_hex(signed_heads.back().head) +
                R"(","last_signed_seq":)" + std::to_string(signed_heads.back().seq) +
                R"(,"name":"kitchen","paired":true,"thresholds":{"ask_from":"low","deny_from":"critical"}})");
}

TEST_F(PairedCore, CarriedValuesGoOutAsHeld) {
  core.with_state([](CoreState& state, CoreKnobs&) {
    // The names are out of alphabetical order and "alpha" comes twice, so sorting or dropping
    // repeats would change the text.
    state.status = *protocol::parse_json(R"({"zeta":{"b":1,"a":2},"alpha":[1,{"y":0,"x":-1}],"alpha":3})");
    state.events = {*protocol::parse_json(R"({"kind":"ask","at":1.5})")};
  });
  // The raw text is compared because the app's reader would sort the members and hide the order
  // being tested.
  EXPECT_EQ(core.handle(R"({"op":"status"})", app.device),
            R"({"op":"status","status":{"zeta":{"b":1,"a":2},"alpha":[1,{"y":0,"x":-1}],"alpha":3}})");
  EXPECT_EQ(core.handle(R"({"op":"events","since":null})", app.device),
            R"({"op":"events","events":[{"kind":"ask","at":1.5}]})");
}

TEST_F(PairedCore, OpFaultsReplaceOrHoldTheAnswer) {
  core.with_state([](CoreState&, CoreKnobs& k) {
    // Indexing the map creates the op's fault with nothing set, so each of these lines turns on a
    // single kind of fault for its op.
    k.faults["status"].error = "only the paired ostrel may read this Core";
    k.faults["heads"].reply = R"({"op":"ack"})";
    k.faults["events"].delay = std::chrono::milliseconds(30);
  });
  EXPECT_EQ(error_of(core.handle(R"({"op":"status"})", app.device)), "only the paired ostrel may read this Core");
  EXPECT_EQ(core.handle(R"({"op":"heads","since":null})", app.device), R"({"op":"ack"})");

  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(op_of(core.handle(R"({"op":"events","since":null})", app.device)), "events");
  // steady_clock is not moved by changes to the system time, so the lower bound holds. There is no
  // upper bound, as a busy machine may take longer.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(30));
  EXPECT_EQ(op_of(core.handle(R"({"op":"hosts"})", app.device)), "hosts");

  // A long hold ends when the Core is told to stop waiting.
  core.with_state([](CoreState&, CoreKnobs& k) { k.faults["hosts"].delay = std::chrono::hours(1); });
  // Written by the other thread and read only after join(), so it needs no lock.
  std::string late;
  std::thread asker([&] { late = core.handle(R"({"op":"hosts"})", app.device); });
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  // The first "hosts" request was answered above, so a count of 2 means the held one has arrived.
  // Waiting for it keeps stop_waiting() from running before there is a hold to end, and the
  // deadline stops an endless loop.
  while (core.count("hosts") < 2 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // EXPECT and not ASSERT: leaving here with the thread still joinable would end the program
  // through std::terminate.
  EXPECT_EQ(core.count("hosts"), 2u) << "the held request never came";
  // Must come before join(), which would otherwise wait for the full hour.
  core.stop_waiting();
  asker.join();
  // The hold was cut short, but the request still gets its normal answer.
  EXPECT_EQ(op_of(late), "hosts");
  EXPECT_EQ(core.count("events"), 1u);
}

}  // namespace
}  // namespace stand_in
