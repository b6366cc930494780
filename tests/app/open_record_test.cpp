// open_record against the stand-in Core: its record sealed to this app's epoch
// key, one signed head per event, and the owner signature of the order checked.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "core_on_loopback.h"
#include "korvend/quic/frame.h"
#include "protocol/crypto/head_verification.h"
#include "stand_in/core_replies.h"
#include "protocol/json/json_reader.h"
#include "protocol/wire/request.h"
#include "src/commands/time_stamp.h"
#include "src/failure_texts.h"
#include "result_matchers.h"

namespace app {
namespace {

using std::chrono::system_clock;

class OpenRecord : public CoreOnLoopback {
 protected:
  void SetUp() override {
    CoreOnLoopback::SetUp();
    // A fatal assertion in the base SetUp returns only from that function, so without this check
    // pairing would go on with a Core that did not start.
    if (HasFatalFailure()) return;
    pair_here();
  }

  void add_events(std::size_t count) {
    with_state([count](stand_in::CoreState& s, stand_in::CoreKnobs&) { stand_in::add_record_events(s, count); });
  }
  void set_knobs(const std::function<void(stand_in::CoreKnobs&)>& f) {
    with_state([&](stand_in::CoreState&, stand_in::CoreKnobs& k) { f(k); });
  }
  void set_record(const std::function<void(std::vector<stand_in::RecordEntry>&)>& f) {
    with_state([&](stand_in::CoreState& s, stand_in::CoreKnobs&) { f(s.record); });
  }

  // The command's result read back.
  protocol::Json opened(const App& with) {
    // Failures are reported with EXPECT because a function that returns a value cannot use ASSERT;
    // the caller then gets an empty Json.
    CommandResult result = run(open_record(with, link));
    EXPECT_TRUE(result.ok()) << result.error();
    if (!result) return protocol::Json();
    auto json = protocol::parse_json(*result);
    EXPECT_TRUE(json.ok()) << *result;
    return json ? *json : protocol::Json();
  }
  protocol::Json opened() { return opened(app); }
};

bool verified(const protocol::Json& view) { return *view.find("verified")->boolean(); }
bool head_valid(const protocol::Json& view) { return *view.find("head_valid")->boolean(); }
// std::get throws unless the field was parsed as an unsigned 64-bit integer, so a negative or
// fractional number would fail the test here.
std::uint64_t covered(const protocol::Json& view) { return std::get<std::uint64_t>(view.find("covered")->value); }
const protocol::JsonArray& events(const protocol::Json& view) { return *view.find("events")->array(); }
std::string content_text(const protocol::Json& event) { return protocol::to_json_text(*event.find("content")); }

TEST_F(OpenRecord, VerifiesTheChainAndOpensEveryPayload) {
  add_events(6);
  // Taken before the request, so that together with the second reading after it the signed time
  // stamp is bracketed without a fixed clock.
  const std::uint64_t before = *unix_time_ms(system_clock::now());
  protocol::Json view = opened();
  auto sent = core().last<protocol::OpenRecordRequest>();
  ASSERT_TRUE(sent);
  EXPECT_EQ(sent->from_seq, 0u);
  // Seqs start at 0 and both ends of the range are included: six events are 0 to 5.
  EXPECT_EQ(sent->to_seq, 5u);
  EXPECT_GE(sent->timestamp_ms, before);
  EXPECT_LE(sent->timestamp_ms, *unix_time_ms(system_clock::now()));

  EXPECT_TRUE(verified(view));
  ASSERT_EQ(events(view).size(), 6u);
  const protocol::Json& first = events(view)[0];
  // The text is compared whole, which fixes the set of fields and their alphabetical order.
  EXPECT_EQ(protocol::to_json_text(first),
            R"({"content":{"decision":"allow","n":0,"tool":"bash"},"kind":"Decision","seq":0,"timestamp_ms":1700000000000})");
  EXPECT_EQ(content_text(events(view)[5]), R"({"decision":"allow","n":5,"tool":"bash"})");
}

TEST_F(OpenRecord, TargetsTheLastHeadTheCoreListed) {
  add_events(10);
  std::vector<protocol::SignedHead> heads = core().heads();
  ASSERT_EQ(heads.size(), 10u);
  // The newer head comes first on purpose. The target is the list's last entry, seq 7, and not the
  // highest seq, 9, so eight events are read.
  const std::vector<protocol::SignedHead> listed = {heads[9], heads[7]};
  set_knobs([&](stand_in::CoreKnobs& k) { k.faults["heads"] = reply_with(stand_in::heads_reply(listed)); });
  protocol::Json view = opened();
  EXPECT_EQ(core().last<protocol::OpenRecordRequest>()->to_seq, 7u);
  EXPECT_TRUE(verified(view));
  EXPECT_EQ(events(view).size(), 8u);

  // Events past the target take no part in the check.
  std::vector<protocol::RecordEvent> record = core().record_events();
  // The head now covers seqs 0 to 3 while the reply brings six events. All six are returned, but
  // covered counts only the four up to the head.
  set_knobs([&](stand_in::CoreKnobs& k) {
    k.faults["heads"] = reply_with(stand_in::heads_reply(std::vector{heads[3]}));
    k.faults["open_record"] = reply_with(stand_in::record_reply(std::vector(record.begin(), record.begin() + 6)));
  });
  view = opened();
  EXPECT_TRUE(verified(view));
  EXPECT_EQ(events(view).size(), 6u);
  EXPECT_EQ(covered(view), 4u);  // events 4 and 5 are not covered by the head
}

// "Verified" only under a head whose two signatures verify against the pinned keys.
TEST_F(OpenRecord, TheChainIsVerifiedOnlyUnderAHeadThatVerifies) {
  struct Case {
    const char* what;
    std::function<void(stand_in::CoreKnobs&)> knob;
    bool unpinned;
    bool valid;
  };
  // With six events the last head is at seq 5, so breaking head 5 matters and breaking head 4 does
  // not. Either of its two signatures failing is enough to lose the verification.
  const Case cases[] = {
      {"both signatures good", [](stand_in::CoreKnobs&) {}, false, true},
      {"the last head's Ed25519 signature broken", [](stand_in::CoreKnobs& k) { k.bad_ed25519_heads = {5}; }, false,
       false},
      {"the last head's ML-DSA-65 signature broken", [](stand_in::CoreKnobs& k) { k.bad_ml_dsa_heads = {5}; }, false,
       false},
      {"an older head broken only", [](stand_in::CoreKnobs& k) { k.bad_ed25519_heads = {4}; }, false, true},
      {"no pinned keys", [](stand_in::CoreKnobs&) {}, true, false},
  };
  add_events(6);
  for (const Case& c : cases) {
    // Pairing again brings back the pinned.json that an earlier row may have removed.
    pair_here();
    if (c.unpinned) std::filesystem::remove(dir_ / "pinned.json");
    set_knobs([&](stand_in::CoreKnobs& k) {
      // The knobs keep their values between rows, so each row starts from the defaults.
      k = {};
      c.knob(k);
    });
    protocol::Json view = opened();
    EXPECT_EQ(head_valid(view), c.valid) << c.what;
    EXPECT_EQ(verified(view), c.valid) << c.what;
    // All or nothing: without a valid head no event counts as covered, although the six are still
    // listed.
    EXPECT_EQ(covered(view), c.valid ? 6u : 0u) << c.what;
    EXPECT_EQ(events(view).size(), 6u) << c.what;  // listed all the same
  }
}

// A signed head at a seq of the Core's choice.
protocol::SignedHead head_at(const stand_in::CoreKeys& keys, std::uint64_t seq) {
  // Signed with the Core's real keys, so the head itself verifies, while its filled-in hash
  // belongs to no record. That is how a test gets head_valid true with verified false.
  protocol::SignedHead head;
  head.first_seq = seq;
  head.seq = seq;
  head.timestamp_ms = 1'700'000'000'000;
  head.head.fill(7);
  // Signing comes last, because the signatures must match the fields as they finally stand.
  protocol::sign_head(head, keys.head_ed25519_seed, keys.head_ml_dsa_65.secret_key);
  return head;
}

// `count` events from `first` on, each with `payload_bytes` of payload.
std::vector<protocol::RecordEvent> made_up_events(std::uint64_t first, std::size_t count, std::size_t payload_bytes) {
  std::vector<protocol::RecordEvent> out;
  // Payloads travel as hexadecimal, two characters a byte: 8 bytes become sixteen times 'a', which
  // is valid hexadecimal.
  for (std::size_t i = 0; i < count; ++i) out.push_back({first + i, 1'700'000'000'000, 4, std::string(payload_bytes * 2, 'a')});
  return out;
}

// A Core that names a head at seq 2^62 and answers its ranges so that a reading
// that trusts it never ends: the opening ends all the same, within its limits.
TEST_F(OpenRecord, AHostileCoreCannotKeepTheOpeningGoing) {
  using Answer = std::function<std::optional<std::string>(std::uint64_t from, std::uint64_t to)>;
  // oversized_when_wide makes the frame itself too long, whereas answer supplies the content of a
  // well-formed reply. most_orders is an upper bound and not an exact count.
  struct Case {
    const char* what;
    bool oversized_when_wide;  // a frame over the limit for a range of more than one seq
    Answer answer;
    RecordLimits limits;
    std::optional<std::string> failure;  // none: an unverified record
    std::uint64_t most_orders;
  };
  // The Core sends the frame limit's own words as an ordinary error reply. Such a reply must end
  // the reading after one order and not start the halving.
  const Answer empty_when_narrow = [](std::uint64_t from, std::uint64_t to) -> std::optional<std::string> {
    return from == to ? stand_in::record_reply({}) : stand_in::error_reply("message too large");
  };
  const Answer thousand_each = [](std::uint64_t from, std::uint64_t) -> std::optional<std::string> {
    return stand_in::record_reply(made_up_events(from, 1'000, 8));
  };
  const Answer large_events = [](std::uint64_t from, std::uint64_t) -> std::optional<std::string> {
    return stand_in::record_reply(made_up_events(from, 1'000, 1'024));
  };
  // The 63 comes from halving: the first order spans 2^62 + 1 seqs, the next 2^61, and so on down
  // to 1, which makes 1 + 62 orders before the empty reply ends the reading. In the last row a
  // thousand events of 1,024 bytes are 1,024,000 bytes, past the 262,144 allowed, so a single
  // reply exceeds the limit.
  const Case cases[] = {
      {"its error in the words of the frame limit", false, empty_when_narrow, {}, "message too large", 1},
      {"frames over the limit, then empty ranges", true,
       [](std::uint64_t, std::uint64_t) { return std::optional(stand_in::record_reply({})); }, {}, std::nullopt, 63},
      {"frames over the limit, then a thousand events each", true, thousand_each, {.orders = 100},
       std::string(kRecordPastLimits), 100},
      {"more events than one opening keeps", false, large_events, {.bytes = 256 << 10},
       std::string(kRecordPastLimits), 1},
  };
  constexpr std::uint64_t kFar = std::uint64_t{1} << 62;
  const std::string heads = stand_in::heads_reply(std::vector{head_at(core().keys(), kFar)});
  for (const Case& c : cases) {
    // Past 2,000 orders the Core gives up, so that a reading without end fails here.
    auto orders = std::make_shared<std::uint64_t>(0);
    // The counter is shared with the stored function, which remains in the knobs after this
    // round's locals are gone; the answer is copied in for the same reason.
    set_knobs([&](stand_in::CoreKnobs& k) {
      k = {};
      k.faults["heads"] = reply_with(heads);
      k.on_record = [orders, answer = c.answer](std::uint64_t from, std::uint64_t to) {
        if (++*orders > 2'000) return std::optional(stand_in::error_reply("the Core gave up"));
        return answer(from, to);
      };
    });
    // Chosen per request from its JSON: a request without both range fields, such as the one for
    // heads, gets the default behaviour. Only a range whose two ends differ is answered with an
    // oversized frame.
    server->server().set_behaviour_by_request([&c](std::string_view json) {
      stand_in::Behaviour b;
      auto order = protocol::parse_json(json);
      const protocol::Json* from = order ? order->find("from_seq") : nullptr;
      const protocol::Json* to = order ? order->find("to_seq") : nullptr;
      if (c.oversized_when_wide && from != nullptr && to != nullptr && !(*from == *to))
        b.reply = stand_in::Reply::oversized_length;
      return b;
    });
    // The Core's count runs on across the rows, so each row is judged by the difference.
    const std::size_t before = core().count("open_record");
    CommandResult result = run(read_whole_record(app, link, {}, c.limits));
    if (c.failure) {
      EXPECT_THAT(result, FailsWith(*c.failure)) << c.what;
    } else {
      // The head's signatures hold but no event reaches it, hence head_valid true with nothing
      // covered.
      EXPECT_THAT(result, Succeeds(R"({"verified":false,"head_valid":true,"covered":0,"events":[]})")) << c.what;
    }
    EXPECT_LE(core().count("open_record") - before, c.most_orders) << c.what;
  }
  // The function refers to an element of cases, so it is taken out before that array goes out of
  // scope.
  server->server().set_behaviour_by_request(nullptr);

  // The ranges stop where the record that the status gives ends.
  with_state([](stand_in::CoreState& s, stand_in::CoreKnobs& k) {
    // The head at seq 2^62 is still served, but a status of three events caps the range at seqs 0
    // to 2. The Core then answers with min(3, 10) = 3 events and the reading stops.
    s.status = protocol::JsonObject{{"events", protocol::Json(std::uint64_t{3})}};
    k.on_record = [](std::uint64_t from, std::uint64_t to) {
      return std::optional(stand_in::record_reply(made_up_events(from, std::min<std::uint64_t>(to - from + 1, 10), 8)));
    };
  });
  protocol::Json view = opened();
  EXPECT_FALSE(verified(view));
  EXPECT_EQ(events(view).size(), 3u);
  EXPECT_EQ(core().last<protocol::OpenRecordRequest>()->to_seq, 2u);
}

// A record past one frame is read in ranges, one signed order each, halved while a
// reply is too large; the chain is checked across them against the newest head.
TEST_F(OpenRecord, ARecordPastOneFrameIsReadInRangesAndCheckedAcrossThem) {
  // Twelve events of some 800 kB each as sent: about 9.6 MB in all.
  with_state([](stand_in::CoreState& s, stand_in::CoreKnobs&) {
    for (std::size_t seq = 0; seq < 12; ++seq) {
      // Sealing keeps at least the plaintext's size and hexadecimal doubles it, so 400,000
      // characters become a little over 800,000 on the wire. Each event has its own letter.
      const std::string pad(400'000, static_cast<char>('a' + seq));
      stand_in::RecordEntry entry;
      entry.timestamp_ms = 1'700'000'000'000 + seq;
      entry.kind = 4;
      entry.plaintext = R"({"pad":")" + pad + R"("})";
      s.record.push_back(std::move(entry));
    }
  });
  core().record_events();  // sealed and signed before any request is timed
  auto open = [&] {
    // The limits are widened to 120 seconds because these replies are megabytes long.
    CommandResult result = run(read_whole_record(app, link, korvend::RequestLimits{std::chrono::seconds(120)}));
    EXPECT_TRUE(result.ok()) << result.error();
    return result ? protocol::parse_json(*result).value() : protocol::Json();
  };
  protocol::Json view = open();
  EXPECT_TRUE(verified(view));
  ASSERT_EQ(events(view).size(), 12u);
  for (std::size_t seq = 0; seq < 12; ++seq) {
    EXPECT_EQ(*events(view)[seq].find("seq"), protocol::Json(std::uint64_t{seq}));
    // The text around the padding adds ten characters: eight before it and two after it.
    EXPECT_EQ(content_text(events(view)[seq]).size(), 400'010u) << seq;
  }
  // [0,11] and [0,5] were too large; then [0,2], [3,5], [6,8], [9,11].
  std::vector<std::pair<std::uint64_t, std::uint64_t>> ranges;
  for (const stand_in::Received& r : core().received()) {
    if (r.op == "open_record") {
      const auto& order = std::get<protocol::OpenRecordRequest>(r.request->op);
      ranges.emplace_back(order.from_seq, order.to_seq);
    }
  }
  using Ranges = std::vector<std::pair<std::uint64_t, std::uint64_t>>;
  // The length is halved from 12 to 6 to 3, and the length that worked is kept for the following
  // ranges instead of starting from the whole remainder again.
  EXPECT_EQ(ranges, (Ranges{{0, 11}, {0, 5}, {0, 2}, {3, 5}, {6, 8}, {9, 11}}));

  // An event left out of one range breaks the chain across them.
  set_knobs([](stand_in::CoreKnobs& k) { k.record_drop_seq = 7; });
  view = open();
  EXPECT_FALSE(verified(view));
  EXPECT_EQ(events(view).size(), 11u);

  // One event alone past the frame cannot be read.
  set_knobs([](stand_in::CoreKnobs& k) { k.record_drop_seq.reset(); });
  // 2,200,000 characters are over 4.4 million as hexadecimal. Halving ends at a range of one seq,
  // so there the error is final and no partial record is returned.
  with_state([](stand_in::CoreState& s, stand_in::CoreKnobs&) {
    s.record[4].plaintext = R"({"pad":")" + std::string(2'200'000, 'z') + R"("})";
  });
  core().record_events();
  CommandResult one = run(read_whole_record(app, link, korvend::RequestLimits{std::chrono::seconds(120)}));
  EXPECT_EQ(one.error(), "message too large");
}

// With more heads than one reply holds, the target is the newest head, found below
// the newest seq that the status gives.
TEST_F(OpenRecord, HeadsPastOneFrameStillGiveTheNewestHead) {
  // The state has 700 events, so the newest seq is 699; status_from_state decides whether the
  // status tells the app so.
  with_state([](stand_in::CoreState& s, stand_in::CoreKnobs&) {
    stand_in::add_record_events(s, 700);
    s.heads_signed_from = 690;
    s.status_from_state = true;
  });
  core().heads();  // signed before any request is timed
  CommandResult result = run(read_whole_record(app, link, korvend::RequestLimits{std::chrono::seconds(120)}));
  ASSERT_TRUE(result.ok()) << result.error();
  protocol::Json view = protocol::parse_json(*result).value();
  EXPECT_TRUE(verified(view));
  EXPECT_EQ(events(view).size(), 700u);
  EXPECT_EQ(core().last<protocol::OpenRecordRequest>()->to_seq, 699u);
  // The heads are asked for again from just below the newest seq: since is 699 - 1 = 698, which
  // leaves a list short enough for one reply.
  EXPECT_EQ(core().last<protocol::HeadsRequest>()->since, 698u);

  // A status that does not give the newest seq leaves the heads unread.
  with_state([](stand_in::CoreState& s, stand_in::CoreKnobs&) { s.status_from_state = false; });
  EXPECT_THAT(run(read_whole_record(app, link, korvend::RequestLimits{std::chrono::seconds(120)})),
              FailsWith("message too large"));
}

TEST_F(OpenRecord, NoHeadsYet) {
  // Removed so that the last check can tell whether the command reached the owner's key: loading
  // it would create the file anew. With no head there is nothing to order, and the command ends
  // before that.
  std::filesystem::remove(dir_ / "owner.key");
  EXPECT_THAT(run(open_record(app, link)), FailsWith("the Core has no signed heads yet"));
  EXPECT_EQ(core().count("open_record"), 0u);
  EXPECT_FALSE(exists("owner.key"));
}

TEST_F(OpenRecord, ClockBefore1970SignsTimeStampZero) {
  add_events(2);
  // A copy, so the clock of the fixture's app stays as it is.
  App early = app;
  // Five seconds before the epoch would be negative, which the unsigned time stamp cannot hold; it
  // is signed as 0.
  early.clock = [] { return system_clock::time_point{} - std::chrono::seconds(5); };
  EXPECT_TRUE(verified(opened(early)));
  EXPECT_EQ(core().last<protocol::OpenRecordRequest>()->timestamp_ms, 0u);
}

TEST_F(OpenRecord, AnUnverifiedRecordIsReturnedAllTheSame) {
  struct Case {
    const char* what;
    std::function<void(stand_in::CoreKnobs&)> knob;
  };
  // Each row breaks the chain differently: a missing event in the middle, a missing first event,
  // and content that no longer matches what was signed.
  const Case cases[] = {
      {"a gap below the target", [](stand_in::CoreKnobs& k) { k.record_drop_seq = 2; }},
      {"starting at seq 1", [](stand_in::CoreKnobs& k) { k.record_drop_seq = 0; }},
      {"an altered event", [](stand_in::CoreKnobs& k) { k.record_altered = true; }},
  };
  add_events(4);
  for (const Case& c : cases) {
    set_knobs([&](stand_in::CoreKnobs& k) {
      k = {};
      c.knob(k);
    });
    protocol::Json view = opened();
    EXPECT_FALSE(verified(view)) << c.what;
    // Dropping one of the four events leaves three, and the altered record keeps all four.
    EXPECT_GE(events(view).size(), 3u) << c.what;
    EXPECT_EQ(content_text(events(view)[1]).find("{\"decision\":\"allow\""), 0u) << c.what;
  }
  // An empty record: nothing reaches the head.
  set_knobs([&](stand_in::CoreKnobs& k) { k = {}; k.faults["open_record"] = reply_with(stand_in::record_reply({})); });
  // Its return below shows that the epoch key is loaded or created even when there is no payload
  // to open.
  std::filesystem::remove(dir_ / "epoch.key");
  EXPECT_THAT(run(open_record(app, link)), Succeeds(R"({"verified":false,"head_valid":true,"covered":0,"events":[]})"));
  EXPECT_TRUE(exists("epoch.key"));
}

// The payloads open on several threads; each view still lands at its event.
TEST_F(OpenRecord, ManyEventsKeepTheirOrder) {
  set_record([](std::vector<stand_in::RecordEntry>& r) {
    for (int n = 0; n < 60; ++n)
      r.push_back({static_cast<std::uint64_t>(2'000 + n), 4, "{\"n\":" + std::to_string(n) + "}", n % 7 == 3,
                   std::nullopt});
  });
  protocol::Json view = opened();
  // The chain is checked over the sealed payloads, so those that cannot be opened do not affect
  // it.
  EXPECT_TRUE(verified(view));
  ASSERT_EQ(events(view).size(), 60u);
  for (int n = 0; n < 60; ++n) {
    const protocol::Json& event = events(view)[n];
    EXPECT_EQ(*event.find("seq"), protocol::Json(static_cast<std::uint64_t>(n)));
    EXPECT_EQ(content_text(event), n % 7 == 3 ? "null" : "{\"n\":" + std::to_string(n) + "}") << n;
  }
}

TEST_F(OpenRecord, ContentIsNullWhereThePayloadDoesNotOpenOrIsNoJson) {
  set_record([](std::vector<stand_in::RecordEntry>& r) {
    // The trailing newline is accepted as white space, and the keys come back sorted at both
    // levels.
    r.push_back({1'000, 6, "{\"b\":[1,{\"d\":1,\"c\":2}],\"a\":null}\n", false, std::nullopt});
    r.push_back({1'001, 4, "{\"a\":1}", true, std::nullopt});  // sealed to another key
    r.push_back({1'002, 4, "{\"a\":1} and more", false, std::nullopt});
    r.push_back({1'003, 5, "null", false, std::nullopt});
  });
  protocol::Json view = opened();
  EXPECT_TRUE(verified(view));
  ASSERT_EQ(events(view).size(), 4u);
  EXPECT_EQ(*events(view)[0].find("kind")->string(), "LogOpened");
  EXPECT_EQ(content_text(events(view)[0]), R"({"a":null,"b":[1,{"c":2,"d":1}]})");
  EXPECT_EQ(*events(view)[1].find("kind")->string(), "Decision");
  // Three causes, one result: sealed to another key, text after the JSON value, and a payload that
  // really is the JSON null. The view does not tell them apart.
  for (std::size_t i : {1, 2, 3}) EXPECT_EQ(content_text(events(view)[i]), "null") << i;

  // A new epoch key opens nothing, and the chain is not affected.
  std::filesystem::remove(dir_ / "epoch.key");
  view = opened();
  EXPECT_TRUE(verified(view));
  for (const protocol::Json& event : events(view)) EXPECT_EQ(content_text(event), "null");
  EXPECT_TRUE(exists("epoch.key"));
}

TEST_F(OpenRecord, KindsAndPayloadTextsThatEndTheCommand) {
  struct Case {
    std::uint8_t first_kind;
    std::optional<std::string> first_payload;
    std::uint8_t second_kind;
    std::optional<std::string> second_payload;
    const char* failure;
  };
  // Events are checked in order, and within an event the kind before the payload: kind 12 with
  // "zz" reports the kind, whereas a good kind with "zz" reports the payload although the second
  // event's kind is bad too. "abc" fails for its odd length.
  const Case cases[] = {
      {6, std::nullopt, 0, std::nullopt, "unknown event kind 0"},
      {11, std::nullopt, 6, std::nullopt, "unknown event kind 11"},
      {12, "zz", 6, std::nullopt, "unknown event kind 12"},
      {6, "zz", 0, std::nullopt, "bad payload hex"},
      {6, std::nullopt, 6, "abc", "bad payload hex"},
  };
  for (const Case& c : cases) {
    set_record([&](std::vector<stand_in::RecordEntry>& r) {
      r = {{1, c.first_kind, "{}", false, c.first_payload}, {2, c.second_kind, "{}", false, c.second_payload}};
    });
    std::filesystem::remove(dir_ / "epoch.key");
    EXPECT_THAT(run(open_record(app, link)), FailsWith(c.failure));
    // These failures come before the epoch key is loaded, so no new key file is left behind.
    EXPECT_FALSE(exists("epoch.key"));
  }
  // Capital hexadecimal digits are payload text all the same.
  pair_here();  // a new epoch key, handed to the Core
  std::vector<protocol::RecordEvent> record;
  set_record([](std::vector<stand_in::RecordEntry>& r) { r = {{1, 10, "[true]", false, std::nullopt}}; });
  record = core().record_events();
  // Changes the letters of the text but not the bytes they stand for, so the signed head still
  // fits and the payload still opens.
  for (char& ch : record[0].payload) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  set_knobs([&](stand_in::CoreKnobs& k) { k.faults["open_record"] = reply_with(stand_in::record_reply(record)); });
  protocol::Json view = opened();
  EXPECT_TRUE(verified(view));
  EXPECT_EQ(content_text(events(view)[0]), "[true]");
  EXPECT_EQ(*events(view)[0].find("kind")->string(), "Configured");
}

TEST_F(OpenRecord, AnotherKindOfReplyFailsAndKeepsTheConnection) {
  add_events(1);
  set_knobs([](stand_in::CoreKnobs& k) { k.faults["heads"] = reply_with(R"({"op":"ack"})"); });
  EXPECT_THAT(run(open_record(app, link)), FailsWith("unexpected answer: Ack"));
  // A reply of the wrong kind is an error of the command and not of the connection, so the slot
  // stays filled.
  korvend::Connection first = cached_connection();
  ASSERT_TRUE(first);
  set_knobs([](stand_in::CoreKnobs& k) {
    // Assigning the whole map also removes the fault on heads, so the command now gets as far as
    // the record.
    k.faults = {{"open_record", reply_with(R"({"op":"heads","heads":[]})")}};
  });
  EXPECT_THAT(run(open_record(app, link)), FailsWith("unexpected answer: Heads { heads: [] }"));
  set_knobs([](stand_in::CoreKnobs& k) { k.faults = {{"heads", error_with("only the paired ostrel may read this Core")}}; });
  EXPECT_THAT(run(open_record(app, link)), FailsWith("only the paired ostrel may read this Core"));
  // The same connection after all three failures: neither a wrong kind of reply nor an error sent
  // by the Core causes a reconnect.
  EXPECT_EQ(cached_connection(), first);
}

}  // namespace
}  // namespace app
