// open_record against the stand-in Core: its record sealed to this app's epoch
// key, one signed head per event, and the owner signature of the order checked.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "core_on_loopback.h"
#include "korvend/quic/frame.h"
#include "stand_in/core_replies.h"
#include "protocol/json/json_reader.h"
#include "protocol/wire/request.h"
#include "src/commands/time_stamp.h"
#include "result_matchers.h"

namespace app {
namespace {

using std::chrono::system_clock;

class OpenRecord : public CoreOnLoopback {
 protected:
  void SetUp() override {
    CoreOnLoopback::SetUp();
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
const protocol::JsonArray& events(const protocol::Json& view) { return *view.find("events")->array(); }
std::string content_text(const protocol::Json& event) { return protocol::to_json_text(*event.find("content")); }

TEST_F(OpenRecord, VerifiesTheChainAndOpensEveryPayload) {
  add_events(6);
  const std::uint64_t before = *unix_time_ms(system_clock::now());
  protocol::Json view = opened();
  auto sent = core().last<protocol::OpenRecordRequest>();
  ASSERT_TRUE(sent);
  EXPECT_EQ(sent->from_seq, 0u);
  EXPECT_EQ(sent->to_seq, 5u);
  EXPECT_GE(sent->timestamp_ms, before);
  EXPECT_LE(sent->timestamp_ms, *unix_time_ms(system_clock::now()));

  EXPECT_TRUE(verified(view));
  ASSERT_EQ(events(view).size(), 6u);
  const protocol::Json& first = events(view)[0];
  EXPECT_EQ(protocol::to_json_text(first),
            R"({"content":{"decision":"allow","n":0,"tool":"bash"},"kind":"Decision","seq":0,"timestamp_ms":1700000000000})");
  EXPECT_EQ(content_text(events(view)[5]), R"({"decision":"allow","n":5,"tool":"bash"})");
}

TEST_F(OpenRecord, TargetsTheLastHeadTheCoreListed) {
  add_events(10);
  std::vector<protocol::SignedHead> heads = core().heads();
  ASSERT_EQ(heads.size(), 10u);
  const std::vector<protocol::SignedHead> listed = {heads[9], heads[7]};
  set_knobs([&](stand_in::CoreKnobs& k) { k.faults["heads"] = reply_with(stand_in::heads_reply(listed)); });
  protocol::Json view = opened();
  EXPECT_EQ(core().last<protocol::OpenRecordRequest>()->to_seq, 7u);
  EXPECT_TRUE(verified(view));
  EXPECT_EQ(events(view).size(), 8u);

  // Events past the target take no part in the check.
  std::vector<protocol::RecordEvent> record = core().record_events();
  set_knobs([&](stand_in::CoreKnobs& k) {
    k.faults["heads"] = reply_with(stand_in::heads_reply(std::vector{heads[3]}));
    k.faults["open_record"] = reply_with(stand_in::record_reply(std::vector(record.begin(), record.begin() + 6)));
  });
  view = opened();
  EXPECT_TRUE(verified(view));
  EXPECT_EQ(events(view).size(), 6u);
}

// A record past one frame is read in ranges, one signed order each, halved while a
// reply is too large; the chain is checked across them against the newest head.
TEST_F(OpenRecord, ARecordPastOneFrameIsReadInRangesAndCheckedAcrossThem) {
  // Twelve events of some 800 kB each as sent: about 9.6 MB in all.
  with_state([](stand_in::CoreState& s, stand_in::CoreKnobs&) {
    for (std::size_t seq = 0; seq < 12; ++seq) {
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
    CommandResult result = run(read_whole_record(app, link, korvend::RequestLimits{std::chrono::seconds(120)}));
    EXPECT_TRUE(result.ok()) << result.error();
    return result ? protocol::parse_json(*result).value() : protocol::Json();
  };
  protocol::Json view = open();
  EXPECT_TRUE(verified(view));
  ASSERT_EQ(events(view).size(), 12u);
  for (std::size_t seq = 0; seq < 12; ++seq) {
    EXPECT_EQ(*events(view)[seq].find("seq"), protocol::Json(std::uint64_t{seq}));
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
  EXPECT_EQ(ranges, (Ranges{{0, 11}, {0, 5}, {0, 2}, {3, 5}, {6, 8}, {9, 11}}));

  // An event left out of one range breaks the chain across them.
  set_knobs([](stand_in::CoreKnobs& k) { k.record_drop_seq = 7; });
  view = open();
  EXPECT_FALSE(verified(view));
  EXPECT_EQ(events(view).size(), 11u);

  // One event alone past the frame cannot be read.
  set_knobs([](stand_in::CoreKnobs& k) { k.record_drop_seq.reset(); });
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
  EXPECT_EQ(core().last<protocol::HeadsRequest>()->since, 698u);

  // A status that does not give the newest seq leaves the heads unread.
  with_state([](stand_in::CoreState& s, stand_in::CoreKnobs&) { s.status_from_state = false; });
  EXPECT_THAT(run(read_whole_record(app, link, korvend::RequestLimits{std::chrono::seconds(120)})),
              FailsWith("message too large"));
}

TEST_F(OpenRecord, NoHeadsYet) {
  std::filesystem::remove(dir_ / "owner.key");
  EXPECT_THAT(run(open_record(app, link)), FailsWith("the Core has no signed heads yet"));
  EXPECT_EQ(core().count("open_record"), 0u);
  EXPECT_FALSE(exists("owner.key"));
}

TEST_F(OpenRecord, ClockBefore1970SignsTimeStampZero) {
  add_events(2);
  App early = app;
  early.clock = [] { return system_clock::time_point{} - std::chrono::seconds(5); };
  EXPECT_TRUE(verified(opened(early)));
  EXPECT_EQ(core().last<protocol::OpenRecordRequest>()->timestamp_ms, 0u);
}

TEST_F(OpenRecord, AnUnverifiedRecordIsReturnedAllTheSame) {
  struct Case {
    const char* what;
    std::function<void(stand_in::CoreKnobs&)> knob;
  };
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
    EXPECT_GE(events(view).size(), 3u) << c.what;
    EXPECT_EQ(content_text(events(view)[1]).find("{\"decision\":\"allow\""), 0u) << c.what;
  }
  // An empty record: nothing reaches the head.
  set_knobs([&](stand_in::CoreKnobs& k) { k = {}; k.faults["open_record"] = reply_with(stand_in::record_reply({})); });
  std::filesystem::remove(dir_ / "epoch.key");
  EXPECT_THAT(run(open_record(app, link)), Succeeds(R"({"verified":false,"events":[]})"));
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
    EXPECT_FALSE(exists("epoch.key"));
  }
  // Capital hexadecimal digits are payload text all the same.
  pair_here();  // a new epoch key, handed to the Core
  std::vector<protocol::RecordEvent> record;
  set_record([](std::vector<stand_in::RecordEntry>& r) { r = {{1, 10, "[true]", false, std::nullopt}}; });
  record = core().record_events();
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
  korvend::Connection first = cached_connection();
  ASSERT_TRUE(first);
  set_knobs([](stand_in::CoreKnobs& k) {
    k.faults = {{"open_record", reply_with(R"({"op":"heads","heads":[]})")}};
  });
  EXPECT_THAT(run(open_record(app, link)), FailsWith("unexpected answer: Heads { heads: [] }"));
  set_knobs([](stand_in::CoreKnobs& k) { k.faults = {{"heads", error_with("only the paired ostrel may read this Core")}}; });
  EXPECT_THAT(run(open_record(app, link)), FailsWith("only the paired ostrel may read this Core"));
  EXPECT_EQ(cached_connection(), first);
}

}  // namespace
}  // namespace app
