// dashboard against the stand-in Core: verified heads, unreachable results, the
// Link after a failed status, overlapping calls and a request that times out.
#include <gtest/gtest.h>

#include <ostream>
#include <span>

#include "core_on_loopback.h"
#include "protocol/json/json_writer.h"
#include "src/commands/dashboard.h"
#include "src/commands/head_verdicts.h"
#include "src/failure_texts.h"
#include "src/state/pinned.h"
#include "src/state/remembered.h"
#include "stand_in/core_replies.h"
#include "result_matchers.h"

namespace app {
namespace {

using namespace std::chrono_literals;

// What a dashboard says of the heads, compared and printed in one piece.
struct HeadsSeen {
  bool whole = true;
  std::uint64_t total = 0;
  std::uint64_t invalid = 0;
  std::size_t shown = 0;
  std::uint64_t first = 0;  // seq of the first head shown; 0 when none is
  std::uint64_t last = 0;

  friend bool operator==(const HeadsSeen&, const HeadsSeen&) = default;
  friend std::ostream& operator<<(std::ostream& out, const HeadsSeen& h) {
    return out << "{" << (h.whole ? "whole" : "latest") << ", total " << h.total << ", invalid " << h.invalid
               << ", " << h.shown << " shown, seq " << h.first << " to " << h.last << "}";
  }
};

HeadsSeen heads_seen(const Dashboard& d) {
  HeadsSeen seen{d.heads_whole, d.heads_total, d.heads_invalid, d.heads.size()};
  if (!d.heads.empty()) {
    seen.first = d.heads.front().seq;
    seen.last = d.heads.back().seq;
  }
  return seen;
}

class DashboardCommand : public CoreOnLoopback {
 protected:
  void SetUp() override {
    CoreOnLoopback::SetUp();
    if (HasFatalFailure()) return;
    CommandResult paired = pair();
    ASSERT_TRUE(paired.ok()) << paired.error();
  }

  Dashboard gather(korvend::RequestLimits limits = {}) {
    return run(gather_dashboard(dir_, link, no_discovery(), limits, check_pool(app)));
  }
  void knobs(std::function<void(stand_in::CoreState&, stand_in::CoreKnobs&)> f) { core().with_state(f); }
};

TEST_F(DashboardCommand, CountsEveryHeadAndKeepsTheLastFifty) {
  knobs([](stand_in::CoreState& s, stand_in::CoreKnobs& k) {
    stand_in::add_record_events(s, 120);
    k.bad_ed25519_heads = {0, 2};
    k.bad_ml_dsa_heads = {1};
    s.status = protocol::parse_json(R"({"zeta":1,"alpha":2})").value();
    s.hosts = {stand_in::make_host(std::string(64, 'a'), "build-1", "10.0.0.5")};
    s.asks = {protocol::PendingAsk{"ask-1", "s", "bash", "rm -rf", "build-1", 1700000000000}};
  });
  Dashboard d = gather();
  EXPECT_TRUE(d.reachable);
  EXPECT_EQ(d.heads_total, 120u);
  EXPECT_EQ(d.heads_invalid, 3u);
  ASSERT_EQ(d.heads.size(), 50u);
  const std::vector<protocol::SignedHead> sent = core().heads();
  for (std::size_t i = 0; i < 50; ++i) {
    EXPECT_EQ(d.heads[i].seq, sent[70 + i].seq);
    EXPECT_EQ(d.heads[i].head, sent[70 + i].head);
    EXPECT_TRUE(d.heads[i].valid);
  }
  ASSERT_EQ(d.hosts.size(), 1u);
  ASSERT_EQ(d.asks.size(), 1u);

  protocol::Json page = result_of("dashboard");
  EXPECT_EQ(*page.find("heads_invalid"), protocol::Json(std::uint64_t{3}));
  const std::string text = call("dashboard").value();
  EXPECT_NE(text.find(R"("status":{"alpha":2,"zeta":1},)"), std::string::npos) << text;
  EXPECT_NE(text.find(R"("identity_matches":true,)"), std::string::npos);
}

TEST_F(DashboardCommand, ExactlyFiftyAndNoHeads) {
  Dashboard none = gather();
  EXPECT_TRUE(none.reachable);
  EXPECT_EQ(none.heads_total, 0u);
  EXPECT_TRUE(none.heads.empty());

  knobs([](stand_in::CoreState& s, stand_in::CoreKnobs&) { stand_in::add_record_events(s, 50); });
  Dashboard fifty = gather();
  EXPECT_EQ(fifty.heads_total, 50u);
  EXPECT_EQ(fifty.heads_invalid, 0u);
  ASSERT_EQ(fifty.heads.size(), 50u);
  EXPECT_EQ(fifty.heads.front().seq, core().heads().front().seq);
}

TEST_F(DashboardCommand, WithoutPinnedKeysEveryHeadIsInvalid) {
  knobs([](stand_in::CoreState& s, stand_in::CoreKnobs&) { stand_in::add_record_events(s, 3); });
  std::filesystem::remove(dir_ / "pinned.json");
  Dashboard d = gather();
  EXPECT_TRUE(d.reachable);
  EXPECT_FALSE(d.paired_here);
  EXPECT_EQ(d.heads_invalid, 3u);
}

// Each poll checks only the heads it has not seen, and its verdicts and counts are
// those of a fresh check of every head.
TEST_F(DashboardCommand, ChecksEachHeadOnceAndAgainWhenItsSignatureChanges) {
  knobs([](stand_in::CoreState& s, stand_in::CoreKnobs&) { stand_in::add_record_events(s, 60); });
  const HeadVerdicts& kept = link.kept_verdicts();
  Dashboard first = gather();
  EXPECT_EQ(first.heads_total, 60u);
  EXPECT_EQ(first.heads_invalid, 0u);
  EXPECT_EQ(kept.checks(), 60u);
  EXPECT_EQ(gather().heads_invalid, 0u);
  EXPECT_EQ(kept.checks(), 60u) << "a steady Core is checked once";

  // The head at position 20 (shown 10th) is signed anew at the same seq, badly, then well.
  knobs([](stand_in::CoreState&, stand_in::CoreKnobs& k) { k.bad_ml_dsa_heads = {20}; });
  Dashboard broken = gather();
  EXPECT_EQ(broken.heads_total, 60u);
  EXPECT_EQ(broken.heads_invalid, 1u);
  ASSERT_EQ(broken.heads.size(), 50u);
  EXPECT_EQ(broken.heads[10].seq, first.heads[10].seq);
  EXPECT_FALSE(broken.heads[10].valid);
  EXPECT_EQ(kept.checks(), 61u);
  knobs([](stand_in::CoreState&, stand_in::CoreKnobs& k) {
    k.bad_ml_dsa_heads.clear();
    k.bad_ed25519_heads = {20};
  });
  EXPECT_EQ(gather().heads_invalid, 1u);
  knobs([](stand_in::CoreState&, stand_in::CoreKnobs& k) { k.bad_ed25519_heads.clear(); });
  Dashboard mended = gather();
  EXPECT_EQ(mended.heads_invalid, 0u);
  EXPECT_TRUE(mended.heads[10].valid);
  EXPECT_EQ(kept.checks(), 63u);

  // One head more: only it is checked, and only the heads listed last are kept.
  knobs([](stand_in::CoreState& s, stand_in::CoreKnobs&) { stand_in::add_record_events(s, 1); });
  EXPECT_EQ(gather().heads_total, 61u);
  EXPECT_EQ(kept.checks(), 64u);
  EXPECT_EQ(kept.size(), 61u);
  const std::vector<protocol::SignedHead> all = core().heads();
  knobs([&](stand_in::CoreState&, stand_in::CoreKnobs& k) {
    k.faults["heads"] = reply_with(stand_in::heads_reply(std::span(all).subspan(0, 2)));
  });
  EXPECT_EQ(gather().heads_total, 2u);
  EXPECT_EQ(kept.size(), 2u);
  EXPECT_EQ(kept.checks(), 64u);
  // A heads request that fails lists nothing: what was kept stays.
  knobs([](stand_in::CoreState&, stand_in::CoreKnobs& k) { k.faults["heads"] = error_with("busy"); });
  EXPECT_EQ(gather().heads_total, 0u);
  EXPECT_EQ(kept.size(), 2u);
}

// A heads reply byte for byte the one the verdicts were kept from is not read again,
// and gives what reading and checking it would; a head signed anew is still caught.
TEST_F(DashboardCommand, TheHeadsReplyTheVerdictsCameFromIsNotReadAgain) {
  knobs([](stand_in::CoreState& s, stand_in::CoreKnobs&) { stand_in::add_record_events(s, 60); });
  const HeadVerdicts& kept = link.kept_verdicts();
  const std::string first = dashboard_to_json(gather());
  EXPECT_EQ(kept.known_replies(), 0u);
  EXPECT_EQ(dashboard_to_json(gather()), first);
  EXPECT_EQ(kept.known_replies(), 1u);

  knobs([](stand_in::CoreState&, stand_in::CoreKnobs& k) { k.bad_ml_dsa_heads = {20}; });
  Dashboard broken = gather();
  EXPECT_EQ(kept.known_replies(), 1u);
  EXPECT_EQ(broken.heads_invalid, 1u);
  ASSERT_EQ(broken.heads.size(), 50u);
  EXPECT_FALSE(broken.heads[10].valid);
  EXPECT_EQ(dashboard_to_json(gather()), dashboard_to_json(broken));
  EXPECT_EQ(kept.known_replies(), 2u);

  // Other pinned keys: the same reply is checked again, against them.
  ASSERT_TRUE(save_pinned(dir_, stand_in::head_public(stand_in::make_core_keys())).ok());
  EXPECT_EQ(gather().heads_invalid, 60u);
  EXPECT_EQ(kept.known_replies(), 2u);
}

TEST_F(DashboardCommand, ReplacedPinnedKeysCheckEveryHeadAgain) {
  knobs([](stand_in::CoreState& s, stand_in::CoreKnobs&) { stand_in::add_record_events(s, 5); });
  const HeadVerdicts& kept = link.kept_verdicts();
  const protocol::CorePublic pinned = *load_pinned(dir_);
  EXPECT_EQ(gather().heads_invalid, 0u);

  ASSERT_TRUE(save_pinned(dir_, stand_in::head_public(stand_in::make_core_keys())).ok());
  Dashboard other = gather();
  EXPECT_EQ(other.heads_total, 5u);
  EXPECT_EQ(other.heads_invalid, 5u);
  EXPECT_EQ(kept.checks(), 10u);

  ASSERT_TRUE(save_pinned(dir_, pinned).ok());
  EXPECT_EQ(gather().heads_invalid, 0u);
  EXPECT_EQ(kept.checks(), 15u);

  // Without pinned keys nothing is checked and every head is invalid.
  std::filesystem::remove(dir_ / "pinned.json");
  EXPECT_EQ(gather().heads_invalid, 5u);
  EXPECT_EQ(kept.checks(), 15u);
}

TEST_F(DashboardCommand, ForgettingAndPairingDropTheKeptVerdicts) {
  knobs([](stand_in::CoreState& s, stand_in::CoreKnobs&) { stand_in::add_record_events(s, 3); });
  const HeadVerdicts& kept = link.kept_verdicts();
  gather();
  EXPECT_EQ(kept.size(), 3u);
  ASSERT_TRUE(call("forget_core").ok());
  EXPECT_EQ(kept.size(), 0u);

  ASSERT_TRUE(pair().ok());
  EXPECT_EQ(gather().heads_invalid, 0u);
  EXPECT_EQ(kept.size(), 3u);
  // Verdicts kept when a pairing begins (left by a poll that ended late) go too.
  ASSERT_TRUE(call("forget_core").ok());
  HeadVerdicts& verdicts = link.kept_verdicts();
  const std::vector<protocol::SignedHead> heads = core().heads();
  const protocol::CorePublic keys = stand_in::head_public(core().keys());
  verdicts.keep(verdicts.look_up(heads, keys).generation, heads, {true, true, true}, keys, 0);
  EXPECT_EQ(kept.size(), 3u);
  ASSERT_TRUE(pair().ok());
  EXPECT_EQ(kept.size(), 0u);
}

// A poll whose replies are those of the last poll, byte for byte, gets the text kept
// from it; after any change the text is that of a fresh poll on a Link that kept nothing.
TEST_F(DashboardCommand, AnUnchangedCoreGetsTheKeptTextAndAChangedOneAFreshText) {
  knobs([](stand_in::CoreState& s, stand_in::CoreKnobs&) {
    stand_in::add_record_events(s, 60);
    s.events = {protocol::parse_json(R"({"seq":1,"kind":"decision"})").value()};
    s.hosts = {stand_in::make_host(std::string(64, 'a'), "build-1", "10.0.0.5")};
  });
  const KeptDashboard& kept = link.kept_dashboard();
  auto fresh_text = [&] {
    Link fresh;
    return dashboard_to_json(run(gather_dashboard(dir_, fresh, no_discovery(), {}, check_pool(app))));
  };
  const protocol::CorePublic other_keys = stand_in::head_public(stand_in::make_core_keys());
  using Change = std::function<void()>;
  const std::vector<std::pair<const char*, Change>> changes = {
      {"status", [&] { knobs([](auto& s, auto&) { s.status = protocol::parse_json(R"({"name":"x"})").value(); }); }},
      {"an event", [&] {
         knobs([](auto& s, auto&) {
           s.events.push_back(protocol::parse_json(R"({"seq":2,"kind":"decision"})").value());
         });
       }},
      {"a host", [&] { knobs([](auto& s, auto&) { s.hosts.front().hostname = "build-2"; }); }},
      {"an ask", [&] { knobs([](auto& s, auto&) { s.asks = {protocol::PendingAsk{"ask-1", "s", "b", "r", "h", 1}}; }); }},
      {"a head signed anew", [&] { knobs([](auto&, auto& k) { k.bad_ml_dsa_heads = {20}; }); }},
      {"a failing heads request", [&] { knobs([](auto&, auto& k) { k.faults["heads"] = error_with("busy"); }); }},
      {"the heads again", [&] { knobs([](auto&, auto& k) { k.faults.clear(); }); }},
      {"the pinned keys", [&] { ASSERT_TRUE(save_pinned(dir_, other_keys).ok()); }},
      {"no pinned keys", [&] { std::filesystem::remove(dir_ / "pinned.json"); }},
  };

  std::string last = call("dashboard").value();
  EXPECT_EQ(kept.reuses(), 0u);
  EXPECT_THAT(call("dashboard"), Succeeds(last));
  EXPECT_EQ(kept.reuses(), 1u);
  for (const auto& [what, change] : changes) {
    change();
    const std::uint64_t reuses = kept.reuses();
    const std::string text = call("dashboard").value();
    EXPECT_EQ(kept.reuses(), reuses) << what;
    EXPECT_NE(text, last) << what;
    EXPECT_EQ(text, fresh_text()) << what;
    EXPECT_THAT(call("dashboard"), Succeeds(text)) << what;
    EXPECT_EQ(kept.reuses(), reuses + 1) << what;
    last = text;
  }
}

TEST_F(DashboardCommand, AFailedStatusClearsTheLinkAndTheNextCallReconnects) {
  const std::string refusal = "only the paired ostrel may read this Core";
  knobs([&](stand_in::CoreState&, stand_in::CoreKnobs& k) { k.faults["status"].error = refusal; });
  Dashboard refused = gather();
  EXPECT_EQ(dashboard_to_json(refused), dashboard_to_json(unreachable_dashboard(true, refusal)));
  EXPECT_FALSE(link_holds_connection());
  EXPECT_EQ(core().count("events"), 0u);

  knobs([](stand_in::CoreState&, stand_in::CoreKnobs& k) { k.faults.clear(); });
  Dashboard again = gather();
  EXPECT_TRUE(again.reachable);
  EXPECT_TRUE(link_holds_connection());
}

TEST_F(DashboardCommand, AnotherKindOfStatusReplyKeepsTheLink) {
  knobs([](stand_in::CoreState&, stand_in::CoreKnobs& k) { k.faults["status"].reply = R"({"op":"ack"})"; });
  Dashboard d = gather();
  EXPECT_FALSE(d.reachable);
  EXPECT_EQ(d.error, "unexpected answer: Ack");
  EXPECT_FALSE(d.identity_matches);
  EXPECT_TRUE(link_holds_connection());
}

// A list whose request fails, whose reply is of another kind, or whose reply is too
// large for one frame stays empty and is named among the unread lists with the reason.
TEST_F(DashboardCommand, LaterFailuresEmptyTheirListsAndNameThem) {
  knobs([](stand_in::CoreState& s, stand_in::CoreKnobs& k) {
    stand_in::add_record_events(s, 2);
    s.events = {protocol::parse_json(R"({"kind":"decision"})").value()};
    s.asks = {protocol::PendingAsk{"ask-1", "s", "bash", "r", "h", 1}};
    k.faults["events"].error = "no events for you";
    k.faults["hosts"] = reply_with(R"({"op":"hosts","hosts":[],"pad":")" + std::string(4'194'304, ' ') + R"("})");
    k.faults["heads"].reply = R"({"op":"ack"})";
  });
  Dashboard d = gather();
  EXPECT_TRUE(d.reachable);
  EXPECT_TRUE(d.events.empty());
  EXPECT_TRUE(d.hosts.empty());
  EXPECT_EQ(d.heads_total, 0u);
  EXPECT_TRUE(d.heads.empty());
  EXPECT_EQ(d.asks.size(), 1u);
  EXPECT_TRUE(link_holds_connection());
  const std::string text = dashboard_to_json(d);
  EXPECT_NE(text.find(R"("heads":[],"heads_whole":true,"unread":{"events":"no events for you",)"
                      R"("hosts":"message too large","heads":"unexpected answer: Ack"}})"),
            std::string::npos)
      << text;

  knobs([](stand_in::CoreState&, stand_in::CoreKnobs& k) { k.faults.clear(); });
  const std::string read = call("dashboard").value();
  EXPECT_NE(read.find(R"("unread":{}})"), std::string::npos) << read;
}

// Heads of about 7 kB each: 599 fit in one reply, 600 do not. Past that, the latest
// heads are read with `since` and checked, and the counts are over them alone.
TEST_F(DashboardCommand, HeadsPastOneFrameAreTheLatestOnesChecked) {
  const korvend::RequestLimits roomy{std::chrono::seconds(120)};  // the limit is not what is tested
  knobs([](stand_in::CoreState& s, stand_in::CoreKnobs&) {
    stand_in::add_record_events(s, 599);
    s.heads_signed_from = 549;  // the older heads do not verify
    s.status_from_state = true;
  });
  core().heads();  // signed before any request is timed
  Dashboard whole = gather(roomy);
  EXPECT_EQ(heads_seen(whole), (HeadsSeen{true, 599, 549, 50, 549, 598}));
  EXPECT_TRUE(whole.unread.empty());

  // 600: what is new since the heads of the last poll.
  knobs([](stand_in::CoreState& s, stand_in::CoreKnobs&) { stand_in::add_record_events(s, 1); });
  core().heads();
  const HeadVerdicts& kept = link.kept_verdicts();
  const std::uint64_t checks = kept.checks();
  Dashboard past = gather(roomy);
  EXPECT_EQ(heads_seen(past), (HeadsSeen{false, 50, 0, 50, 550, 599}));
  for (const HeadView& head : past.heads) EXPECT_TRUE(head.valid) << head.seq;
  EXPECT_TRUE(past.unread.empty());
  EXPECT_EQ(kept.checks(), checks + 1);
  EXPECT_EQ(core().last<protocol::HeadsRequest>()->since, 549u) << "the latest fifty found below the newest seq";
  EXPECT_NE(dashboard_to_json(past).find(R"("heads_whole":false,"unread":{}})"), std::string::npos);

  // 2,000: too many new heads for one reply, so the latest window, whose own heads are
  // each checked; the whole list is not asked for again.
  knobs([](stand_in::CoreState& s, stand_in::CoreKnobs& k) {
    stand_in::add_record_events(s, 1400);
    s.heads_signed_from = 1950;
    k.bad_ml_dsa_heads = {10};  // the eleventh head of a reply: seq 1960 in the window
  });
  core().heads();
  const std::size_t whole_asks = core().count("heads");
  Dashboard window = gather(roomy);
  ASSERT_EQ(heads_seen(window), (HeadsSeen{false, 50, 1, 50, 1950, 1999}));
  EXPECT_FALSE(window.heads[10].valid);
  EXPECT_EQ(core().last<protocol::HeadsRequest>()->since, 1949u);
  EXPECT_EQ(core().count("heads"), whole_asks + 2) << "the kept window and what is new, then the latest fifty";

  // One head more: the window is read again with it and only it is checked (the head at
  // 1960, sent whole again, now verifies), and a steady Core gets the kept text.
  knobs([](stand_in::CoreState& s, stand_in::CoreKnobs& k) {
    stand_in::add_record_events(s, 1);
    k.bad_ml_dsa_heads.clear();
  });
  core().heads();
  const std::uint64_t before = kept.checks();
  Dashboard next = gather(roomy);
  EXPECT_EQ(next.heads.back().seq, 2000u);
  EXPECT_EQ(next.heads.front().seq, 1951u);
  EXPECT_EQ(next.heads_invalid, 0u);
  EXPECT_EQ(kept.checks(), before + 2);
  EXPECT_EQ(core().last<protocol::HeadsRequest>()->since, 1949u);
  const protocol::Result<std::string> first = call("dashboard");
  ASSERT_THAT(first, Succeeds());
  const std::string text = *first;
  const std::uint64_t reuses = link.kept_dashboard().reuses();
  EXPECT_THAT(call("dashboard"), Succeeds(text));
  EXPECT_EQ(link.kept_dashboard().reuses(), reuses + 1);
}

// Without the newest seq in the status and nothing kept, the latest heads past one
// frame are still found.
TEST_F(DashboardCommand, HeadsPastOneFrameWithoutTheNewestSeqAreFound) {
  knobs([](stand_in::CoreState& s, stand_in::CoreKnobs&) {
    stand_in::add_record_events(s, 600);
    s.heads_signed_from = 600;
  });
  core().heads();
  Dashboard d = gather({std::chrono::seconds(120)});
  EXPECT_TRUE(d.reachable);
  EXPECT_TRUE(d.unread.empty());
  EXPECT_EQ(heads_seen(d), (HeadsSeen{false, 50, 50, 50, 550, 599}));
}

// A Core that signs a head every twelve events, past one frame: the latest fifty heads,
// not the heads of the latest fifty seqs.
TEST_F(DashboardCommand, TheLatestFiftyHeadsPastOneFrameAreFiftyHeads) {
  knobs([](stand_in::CoreState& s, stand_in::CoreKnobs&) {
    stand_in::add_record_events(s, 7'440);  // 620 heads listed
    s.head_every = 12;
    s.heads_signed_from = 7'440 - 12 * 55;
    s.status_from_state = true;
  });
  const std::vector<protocol::SignedHead> listed = core().heads();
  ASSERT_EQ(listed.size(), 620u);
  Dashboard d = gather({std::chrono::seconds(120)});
  EXPECT_TRUE(d.unread.empty());
  ASSERT_EQ(heads_seen(d), (HeadsSeen{false, 50, 0, 50, listed[570].seq, listed[619].seq}));
  for (std::size_t i = 0; i < 50; ++i) EXPECT_EQ(d.heads[i].seq, listed[570 + i].seq) << i;
  EXPECT_NE(dashboard_to_json(d).find(R"("heads_total":50,"heads_invalid":0,)"), std::string::npos);

  // The next poll reads the same fifty again with what is new.
  knobs([](stand_in::CoreState& s, stand_in::CoreKnobs&) { stand_in::add_record_events(s, 24); });
  const std::vector<protocol::SignedHead> more = core().heads();
  Dashboard next = gather({std::chrono::seconds(120)});
  EXPECT_EQ(core().last<protocol::HeadsRequest>()->since, listed[570].seq - 1);
  ASSERT_EQ(next.heads.size(), 50u);
  EXPECT_EQ(next.heads.back().seq, more.back().seq);
  EXPECT_EQ(next.heads_total, 50u);
  EXPECT_EQ(next.heads_invalid, 0u);
}

// Past one frame, a head the Core signs anew at a seq already read, with a signature
// that does not verify, is read and counted: at the newest seq and at one inside
// the window.
TEST_F(DashboardCommand, AHeadSignedAnewAtASeqAlreadyReadIsCaughtPastOneFrame) {
  const korvend::RequestLimits roomy{std::chrono::seconds(120)};
  knobs([](stand_in::CoreState& s, stand_in::CoreKnobs&) {
    stand_in::add_record_events(s, 700);
    s.heads_signed_from = 600;
    s.status_from_state = true;
  });
  core().heads();
  Dashboard first = gather(roomy);
  ASSERT_FALSE(first.heads_whole);
  ASSERT_EQ(first.heads_invalid, 0u);
  for (std::uint64_t seq : {699u, 672u}) {
    knobs([seq](stand_in::CoreState& s, stand_in::CoreKnobs&) { s.signed_anew = {{seq, true}}; });
    core().heads();
    Dashboard anew = gather(roomy);
    EXPECT_TRUE(anew.unread.empty()) << seq;
    EXPECT_EQ(anew.heads_invalid, 1u) << seq;
    ASSERT_FALSE(anew.heads.empty());
    EXPECT_EQ(anew.heads.back().seq, seq);
    EXPECT_FALSE(anew.heads.back().valid) << seq;
  }
}

// A Core that lists a head of an old seq last (its last signed seq then lies far below
// its newest head): the latest heads are still read, each reply within one frame.
TEST_F(DashboardCommand, AHeadOfAnOldSeqListedLastStillLetsTheLatestHeadsBeRead) {
  knobs([](stand_in::CoreState& s, stand_in::CoreKnobs&) {
    stand_in::add_record_events(s, 700);
    s.heads_signed_from = 600;
    s.status_from_state = true;
    s.signed_anew = {{100, false}};
  });
  core().heads();
  for (int poll = 0; poll < 2; ++poll) {
    Dashboard d = gather({std::chrono::seconds(120)});
    EXPECT_TRUE(d.unread.empty()) << poll;
    EXPECT_EQ(d.heads_total, 50u) << poll;
    EXPECT_EQ(d.heads_invalid, 0u) << poll;
    ASSERT_EQ(d.heads.size(), 50u);
    EXPECT_EQ(d.heads.front().seq, 650u);
    EXPECT_EQ(d.heads.back().seq, 699u);
  }
}

// A Core stopped in the middle of a poll, after its status reply: no list comes, and
// the result is that of a Core that does not answer.
TEST_F(DashboardCommand, ACoreThatStopsAfterItsStatusIsUnreachable) {
  knobs([](stand_in::CoreState& s, stand_in::CoreKnobs&) { stand_in::add_record_events(s, 3); });
  server->stop_after_status();
  Dashboard d = gather({1s});
  EXPECT_FALSE(d.reachable);
  EXPECT_EQ(d.error, "request timed out");
  EXPECT_FALSE(d.identity_matches.has_value());
  EXPECT_TRUE(d.events.empty());
  EXPECT_EQ(d.heads_total, 0u);
  EXPECT_FALSE(link_holds_connection());
}

// 50,000 events: the whole list is over one frame, so the newest 1,000 are read with
// `since`, and each later poll asks only for the events above the newest one kept.
TEST_F(DashboardCommand, MonthsOfEventsStillShowTheNewestThousand) {
  auto event = [](std::uint64_t seq) {
    protocol::JsonObject e{{"seq", protocol::Json(seq)},
                           {"timestamp_ms", protocol::Json(std::uint64_t{1'700'000'000'000} + seq)},
                           {"kind", "decision"},
                           {"reason", std::string(80, 'r')}};
    return protocol::Json(std::move(e));
  };
  knobs([&](stand_in::CoreState& s, stand_in::CoreKnobs&) {
    for (std::uint64_t seq = 0; seq < 50'000; ++seq) s.events.push_back(event(seq));
    s.status = protocol::JsonObject{{"paired", true}, {"events", std::uint64_t{50'000}}};
  });
  const korvend::RequestLimits roomy{std::chrono::seconds(120)};
  Dashboard d = gather(roomy);
  EXPECT_TRUE(d.unread.empty());
  ASSERT_EQ(d.events.size(), 1000u);
  EXPECT_EQ(*d.events.front().find("seq"), protocol::Json(std::uint64_t{49'000}));
  EXPECT_EQ(*d.events.back().find("seq"), protocol::Json(std::uint64_t{49'999}));

  knobs([&](stand_in::CoreState& s, stand_in::CoreKnobs&) {
    for (std::uint64_t seq = 50'000; seq < 50'003; ++seq) s.events.push_back(event(seq));
    s.status = protocol::JsonObject{{"paired", true}, {"events", std::uint64_t{50'003}}};
  });
  const std::size_t asked = core().count("events");
  Dashboard next = gather(roomy);
  EXPECT_EQ(core().count("events"), asked + 1);
  EXPECT_EQ(core().last<protocol::EventsRequest>()->since, 49'999u);
  ASSERT_EQ(next.events.size(), 1000u);
  EXPECT_EQ(*next.events.front().find("seq"), protocol::Json(std::uint64_t{49'003}));
  EXPECT_EQ(*next.events.back().find("seq"), protocol::Json(std::uint64_t{50'002}));
}

// A Core started afresh, with a record shorter than the events kept: its whole list again.
TEST_F(DashboardCommand, EventsOfACoreStartedAfreshAreReadWhole) {
  auto events = [](std::uint64_t n) {
    std::vector<protocol::Json> out;
    for (std::uint64_t seq = 0; seq < n; ++seq)
      out.push_back(protocol::JsonObject{{"seq", protocol::Json(seq)}, {"timestamp_ms", protocol::Json(seq)},
                                         {"kind", "decision"}});
    return out;
  };
  knobs([&](stand_in::CoreState& s, stand_in::CoreKnobs&) {
    s.events = events(5);
    s.status = protocol::JsonObject{{"events", std::uint64_t{5}}};
  });
  ASSERT_EQ(gather().events.size(), 5u);
  knobs([&](stand_in::CoreState& s, stand_in::CoreKnobs&) {
    s.events = events(2);
    s.status = protocol::JsonObject{{"events", std::uint64_t{2}}};
  });
  Dashboard d = gather();
  EXPECT_FALSE(core().last<protocol::EventsRequest>()->since.has_value());
  EXPECT_EQ(d.events.size(), 2u);
}

// The only device at the paired Core's address presents another key (and the Core is
// nowhere else): it is named as such, never asked anything, and the pin stays.
TEST_F(DashboardCommand, AnImpostorAtThePairedAddressIsNamed) {
  auto impostor = stand_in::LoopbackCore::start();
  ASSERT_TRUE(impostor.ok()) << impostor.error();
  ASSERT_TRUE(save_remembered(dir_, Remembered{server->id_hex(), (*impostor)->address_text(), std::nullopt}).ok());
  run([](Link& l) -> asio::awaitable<bool> {
    LinkGuard held = co_await l.lock();
    held.slot() = nullptr;
    co_return true;
  }(link));
  Dashboard d = gather();
  EXPECT_FALSE(d.reachable);
  EXPECT_EQ(d.identity_matches, false);
  const std::string refused =
      std::string(kAnotherIdentity) + " (connection failed: certificate refused: peer presented ";
  EXPECT_TRUE(d.error && d.error->starts_with(refused)) << d.error.value_or("");
  EXPECT_TRUE((*impostor)->core().received().empty());
  EXPECT_EQ(load_pinned(dir_), stand_in::head_public(core().keys()));
  EXPECT_EQ(load_remembered(dir_)->id, server->id_hex());
  EXPECT_NE(dashboard_to_json(d).find(R"("identity_matches":false,)"), std::string::npos);

  // Nobody at all at the address: not on this network, as before.
  impostor->reset();
  Dashboard gone = gather();
  EXPECT_EQ(gone.error, std::string(kNotOnNetwork));
  EXPECT_FALSE(gone.identity_matches.has_value());
}

// A failure that only reads like another identity answering (a browse's, here) leaves
// the identity unknown: the dashboard asks the failure's kind, not its words.
TEST_F(DashboardCommand, OnlyTheKindOfAFailureTellsAnotherIdentity) {
  ASSERT_TRUE(save_remembered(dir_, Remembered{server->id_hex(), "", std::nullopt}).ok());
  run([](Link& l) -> asio::awaitable<bool> {
    LinkGuard held = co_await l.lock();
    held.slot() = nullptr;
    co_return true;
  }(link));
  const Reconnect browse_fails{
      [](const std::string&,
         const korvend::PassedOver&) -> asio::awaitable<protocol::Result<std::vector<korvend::DiscoveredCore>>> {
        co_return protocol::fail(another_identity_text("a browse failed"));
      }};
  Dashboard d = run(gather_dashboard(dir_, link, browse_fails, {}, check_pool(app)));
  EXPECT_FALSE(d.reachable);
  EXPECT_EQ(d.error, another_identity_text("a browse failed"));
  EXPECT_FALSE(d.identity_matches.has_value());
}

TEST_F(DashboardCommand, AHostsRequestTimingOutLeavesTheRest) {
  knobs([](stand_in::CoreState& s, stand_in::CoreKnobs&) {
    stand_in::add_record_events(s, 4);
    s.hosts = {stand_in::make_host(std::string(64, 'b'), "build-2", "10.0.0.6")};
    s.asks = {protocol::PendingAsk{"ask-1", "s", "bash", "r", "h", 1}};
  });
  // The hosts request is never answered, and times out; the Core answers the others
  // at once, whatever the limit.
  server->server().set_behaviour_by_request([](std::string_view request) {
    if (request.find(R"("op":"hosts")") == std::string_view::npos) return stand_in::Behaviour{};
    return stand_in::Behaviour{.reply = stand_in::Reply::none};
  });
  Dashboard d = gather({3s});
  EXPECT_TRUE(d.reachable);
  EXPECT_TRUE(d.hosts.empty());
  ASSERT_EQ(d.unread.size(), 1u);
  EXPECT_EQ(d.unread[0].list, "hosts");
  EXPECT_EQ(d.unread[0].error, "request timed out");
  EXPECT_EQ(d.asks.size(), 1u);
  EXPECT_EQ(d.heads_total, 4u);
  EXPECT_EQ(d.heads_invalid, 0u);
}

TEST_F(DashboardCommand, TwoCallsAtOnceEachSendTheirOwnRequests) {
  knobs([](stand_in::CoreState& s, stand_in::CoreKnobs&) { stand_in::add_record_events(s, 5); });
  std::future<CommandResult> first = start_call("dashboard");
  std::future<CommandResult> second = start_call("dashboard");
  CommandResult a = first.get(), b = second.get();
  ASSERT_TRUE(a.ok() && b.ok());
  EXPECT_EQ(*a, *b);
  EXPECT_NE(a->find(R"("reachable":true)"), std::string::npos);
  EXPECT_EQ(core().count("status"), 2u);
  EXPECT_EQ(core().count("heads"), 2u);
}

}  // namespace
}  // namespace app

namespace {

// A call without a pairing never reaches the network.
using DashboardUnpaired = app::TempDataHome;

TEST_F(DashboardUnpaired, IsUnreachableWithTheReason) {
  asio::thread_pool workers(2), blocking(1);
  app::App a{app::kAppIdentifier, &workers, &blocking};
  app::Link link;
  auto wrapped = [](asio::awaitable<app::CommandResult> w) -> asio::awaitable<std::optional<app::CommandResult>> {
    co_return co_await std::move(w);
  };
  app::CommandResult result = *asio::co_spawn(workers, wrapped(app::dashboard(a, link)), asio::use_future).get();
  ASSERT_TRUE(result.ok());
  EXPECT_EQ(*result, R"({"reachable":false,"error":"this app is not paired with a Core","paired_here":false,)"
                     R"("identity_matches":null,"status":null,"events":[],"hosts":[],"asks":[],)"
                     R"("heads_total":0,"heads_invalid":0,"heads":[],"heads_whole":true,"unread":{}})");
}

}  // namespace
