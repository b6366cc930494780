#include "src/shell/page_channel.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "protocol/json/json_reader.h"
#include "protocol/json/json_writer.h"

namespace app {
namespace {

TEST(PageChannel, ReadsTheCommandAndItsArguments) {
  protocol::Result<CommandCall> call =
      read_page_message(R"({"cmd":"answer_ask","args":{"id":"a1","allow":true},"extra":1})");
  ASSERT_TRUE(call) << call.error();
  EXPECT_EQ(call->name, "answer_ask");
  ASSERT_TRUE(call->args.object());
  EXPECT_EQ(*call->args.find("id")->string(), "a1");
  EXPECT_FALSE(call->settle);
}

TEST(PageChannel, MissingArgumentsHaveNoKeys) {
  protocol::Result<CommandCall> call = read_page_message(R"({"cmd":"dashboard"})");
  ASSERT_TRUE(call);
  EXPECT_TRUE(call->args.is_null());
}

TEST(PageChannel, RefusesMalformedMessages) {
  struct Case {
    std::string message;
    const char* failure;
  };
  const Case cases[] = {
      {"", "malformed command call"},
      {"not json", "malformed command call"},
      {R"(["dashboard"])", "malformed command call"},
      {R"("dashboard")", "malformed command call"},
      {R"({"args":{}})", "malformed command call"},
      {R"({"cmd":7})", "malformed command call"},
      {R"({"cmd":null})", "malformed command call"},
      {R"({"cmd":""})", "malformed command call"},
      {R"({"cmd":")" + std::string(65, 'a') + R"("})", "malformed command call"},
      {R"({"cmd":"dashboard"} trailing)", "malformed command call"},
      {R"({"cmd":"x","args":)" + std::string(5000, '[') + std::string(5000, ']') + "}",
       "malformed command call"},
      {R"({"cmd":"x","args":")" + std::string(kMaxMessageBytes, 'a') + R"("})",
       "command call too large"},
  };
  for (const Case& c : cases) {
    protocol::Result<CommandCall> call = read_page_message(c.message);
    ASSERT_FALSE(call) << c.message.substr(0, 80);
    EXPECT_EQ(call.error(), c.failure) << c.message.substr(0, 80);
  }
}

TEST(PageChannel, EnvelopesCarryResultsAndFailureTexts) {
  EXPECT_EQ(reply_envelope(CommandResult(std::string("{\"a\":[1,null]}"))),
            R"({"ok":true,"value":{"a":[1,null]}})");
  EXPECT_EQ(reply_envelope(CommandResult(std::string("null"))), R"({"ok":true,"value":null})");

  const std::string text = "bad \"core\" id\nline two \\ \x01";
  std::string envelope = reply_envelope(protocol::fail(text));
  protocol::Result<protocol::Json> parsed = protocol::parse_json(envelope);
  ASSERT_TRUE(parsed) << envelope;
  EXPECT_EQ(*parsed->find("ok")->boolean(), false);
  EXPECT_EQ(*parsed->find("error")->string(), text);
}

TEST(PageChannel, AMessageOpensWithTheMarkItsReplyNames) {
  struct Case {
    std::string message;
    std::string mark, call;
  };
  const std::string longest(kMaxMarkBytes, 'a');
  const Case cases[] = {
      {"k3x.7\n{\"cmd\":\"dashboard\"}", "k3x.7", "{\"cmd\":\"dashboard\"}"},
      {"A_b-9\n", "A_b-9", ""},
      {longest + "\nx", longest, "x"},
      {"k.1\n{}\n{}", "k.1", "{}\n{}"},  // only the first newline cuts
      // No mark: nothing can answer these.
      {"{\"cmd\":\"dashboard\"}", "", ""},
      {"\n{}", "", ""},
      {longest + "a\n{}", "", ""},
      {"k 1\n{}", "", ""},
      {"k\"1\n{}", "", ""},
      {"", "", ""},
  };
  for (const Case& c : cases) {
    PostedMessage parts = split_posted_message(c.message);
    EXPECT_EQ(parts.mark, c.mark) << c.message;
    if (!c.mark.empty()) {
      EXPECT_EQ(parts.call, c.call) << c.message;
    }
  }
}

TEST(PageChannel, ReadsTheKeptMarkWhenItIsAShortText) {
  struct Case {
    std::string message;
    std::string have;
  };
  const Case cases[] = {
      {R"({"cmd":"dashboard","have":"k.6"})", "k.6"},
      {R"({"cmd":"dashboard","have":""})", ""},
      {R"({"cmd":"dashboard"})", ""},
      {R"({"cmd":"dashboard","have":null})", ""},
      {R"({"cmd":"dashboard","have":")" + std::string(kMaxMarkBytes + 1, 'a') + R"("})", ""},
  };
  for (const Case& c : cases) {
    std::string have = "y";
    ASSERT_TRUE(read_page_message(c.message, &have)) << c.message;
    EXPECT_EQ(have, c.have) << c.message;
  }
}

TEST(PageChannel, RepeatsOnlyTheTextTheBridgeKeeps) {
  const auto text = [](const char* t) { return SentReply{std::make_shared<const std::string>(t), nullptr}; };
  LastReplies last;
  EXPECT_FALSE(last.repeat("dashboard", {"p.1", ""}, text("A")));
  EXPECT_TRUE(last.repeat("dashboard", {"p.2", "p.1"}, text("A")));
  EXPECT_TRUE(last.repeat("dashboard", {"p.3", "p.1"}, text("A")));  // still kept under p.1
  EXPECT_FALSE(last.repeat("record", {"p.4", "p.1"}, text("A")));      // another command
  EXPECT_FALSE(last.repeat("dashboard", {"p.5", "p.1"}, text("B")));   // changed: sent, kept as p.5
  EXPECT_FALSE(last.repeat("dashboard", {"p.6", "p.1"}, text("B")));   // the bridge names an older text
  EXPECT_TRUE(last.repeat("dashboard", {"p.7", "p.6"}, text("B")));
  EXPECT_FALSE(last.repeat("dashboard", {"q.1", ""}, text("B")));      // a page loaded again keeps nothing
  // A message without a mark is answered in full and changes nothing.
  EXPECT_FALSE(last.repeat("dashboard", {"", ""}, text("C")));
  EXPECT_TRUE(last.repeat("dashboard", {"q.2", "q.1"}, text("B")));
}

TEST(PageChannel, NamesTheListedReplyTheBridgeHoldsUnderTheMarkGiven) {
  const auto listed = [](const char* t) {
    return SentReply{std::make_shared<const std::string>(t), std::make_shared<const ListedReply>(*list_of(t))};
  };
  const SentReply first = listed(R"({"ok":true,"value":[1,2]})");
  const SentReply whole{std::make_shared<const std::string>("W"), nullptr};
  LastReplies last;
  SentReply kept = whole;
  EXPECT_FALSE(last.repeat("dashboard", {"p.1", ""}, first, &kept));
  EXPECT_FALSE(kept.envelope) << "nothing is held before the first reply";
  EXPECT_FALSE(last.repeat("dashboard", {"p.2", "p.1"}, listed(R"({"ok":true,"value":[2,3]})"), &kept));
  EXPECT_EQ(kept.envelope, first.envelope);
  EXPECT_EQ(kept.listed, first.listed);
  EXPECT_FALSE(last.repeat("dashboard", {"p.3", "p.1"}, listed(R"({"ok":true,"value":[3,4]})"), &kept));
  EXPECT_FALSE(kept.envelope) << "p.1 is no longer the last one sent";
  EXPECT_FALSE(last.repeat("dashboard", {"p.4", "p.3"}, whole, &kept));
  EXPECT_TRUE(kept.listed);
  EXPECT_FALSE(last.repeat("dashboard", {"p.5", "p.4"}, listed(R"({"ok":true,"value":[5,6]})"), &kept));
  EXPECT_FALSE(kept.envelope) << "a reply sent whole leaves no list to name";
}

std::string text_of(std::string_view envelope, TextRange r) {
  return std::string(envelope.substr(r.begin, r.end - r.begin));
}

// The runs as text: "t:" and the run's text, or "k:from-to".
std::vector<std::string> shown(const std::vector<ReplyRun>& runs, std::string_view envelope) {
  std::vector<std::string> out;
  for (const ReplyRun& run : runs)
    out.push_back(run.kept ? "k:" + std::to_string(run.from) + "-" + std::to_string(run.to)
                           : "t:" + text_of(envelope, run.text));
  return out;
}

protocol::Json* find_key(protocol::Json& at, const std::string& key) {
  auto* members = std::get_if<protocol::JsonObject>(&at.value);
  if (!members) return nullptr;
  for (protocol::JsonMember& m : *members)
    if (m.name == key) return &m.value;
  return nullptr;
}

// The reply as the bridge puts it together: each text run parsed inside brackets,
// each kept run taken from the earlier list, the elements put back in order into the
// list the path names in the rest.
std::optional<protocol::Json> joined(const ListedReply& listed, const std::vector<ReplyRun>& runs,
                                     std::string_view envelope, std::optional<protocol::Json> before = {}) {
  protocol::JsonArray items;
  for (const ReplyRun& run : runs) {
    if (run.kept) {
      if (!before || !before->array() || run.to > before->array()->size() || run.from >= run.to) return std::nullopt;
      items.insert(items.end(), before->array()->begin() + run.from, before->array()->begin() + run.to);
      continue;
    }
    auto part = protocol::parse_json("[" + text_of(envelope, run.text) + "]");
    if (!part || !part->array()) return std::nullopt;
    items.insert(items.end(), part->array()->begin(), part->array()->end());
  }
  auto rest = protocol::parse_json(listed.rest);
  auto path = protocol::parse_json(listed.path);
  if (!rest || !path || !path->array() || path->array()->empty()) return std::nullopt;
  protocol::Json* at = &*rest;
  for (const protocol::Json& key : *path->array())
    if (!key.string() || !(at = find_key(*at, *key.string()))) return std::nullopt;
  if (!at->array() || !at->array()->empty()) return std::nullopt;
  at->value = std::move(items);
  return std::move(*rest);
}

// The list the path names in a whole envelope.
std::optional<protocol::Json> list_at(std::string_view envelope, const ListedReply& listed) {
  auto whole = protocol::parse_json(envelope);
  auto path = protocol::parse_json(listed.path);
  if (!whole || !path || !path->array()) return std::nullopt;
  protocol::Json* at = &*whole;
  for (const protocol::Json& key : *path->array())
    if (!key.string() || !(at = find_key(*at, *key.string()))) return std::nullopt;
  return *at;
}

TEST(PageChannel, CutsTheLargestListIntoRunsThatJoinIntoTheSameReply) {
  struct Case {
    const char* envelope;
    std::size_t part_bytes;
    std::vector<std::string> runs;
    const char* rest;
    const char* path;
  };
  const Case cases[] = {
      // The record's shape: one element a run.
      {R"({"ok":true,"value":{"verified":true,"events":[{"seq":0},{"seq":1},{"seq":2}],"covered":3}})", 1,
       {R"(t:{"seq":0})", R"(t:{"seq":1})", R"(t:{"seq":2})"},
       R"({"ok":true,"value":{"verified":true,"events":[],"covered":3}})", R"(["value","events"])"},
      // Brackets, braces, commas and escaped quotes inside strings cut nothing; a
      // list inside an element goes with it.
      {R"({"ok":true,"value":{"a":["x,]\"}",{"k":"[{,\\"},[1,[2,3]],"\\\""]}})", 1,
       {R"(t:"x,]\"}")", R"(t:{"k":"[{,\\"})", R"(t:[1,[2,3]])", R"(t:"\\\"")"}, R"({"ok":true,"value":{"a":[]}})",
       R"(["value","a"])"},
      // Runs of about part_bytes: the element that takes a run to it ends the run.
      {R"({"ok":true,"value":[10,20,30,40,50,60,70]})", 5, {"t:10,20", "t:30,40", "t:50,60", "t:70"},
       R"({"ok":true,"value":[]})", R"(["value"])"},
      {R"({"ok":true,"value":[10,20,30]})", 100, {"t:10,20,30"}, R"({"ok":true,"value":[]})", R"(["value"])"},
      {R"({"ok":true,"value":{"events":[{"seq":0}]}})", 100, {R"(t:{"seq":0})"},
       R"({"ok":true,"value":{"events":[]}})", R"(["value","events"])"},
      // The largest list wins, wherever it is, and its key keeps its escapes.
      {R"({"ok":true,"value":{"small":[1,2],"a\"b":{"c":[3,4,5,6]},"tail":[7]}})", 1, {"t:3", "t:4", "t:5", "t:6"},
       R"({"ok":true,"value":{"small":[1,2],"a\"b":{"c":[]},"tail":[7]}})", R"(["value","a\"b","c"])"},
      {"{\"ok\":true,\"value\":{\"\xc3\xa9\\u00e9\":[\"\xf0\x9f\x98\x80\",\"\\n\"]}}", 1,
       {"t:\"\xf0\x9f\x98\x80\"", "t:\"\\n\""}, "{\"ok\":true,\"value\":{\"\xc3\xa9\\u00e9\":[]}}",
       "[\"value\",\"\xc3\xa9\\u00e9\"]"},
  };
  for (const Case& c : cases) {
    std::optional<ListedReply> listed = list_of(c.envelope);
    ASSERT_TRUE(listed) << c.envelope;
    const std::vector<ReplyRun> runs = plan_runs(c.envelope, *listed, c.part_bytes);
    EXPECT_EQ(shown(runs, c.envelope), c.runs) << c.envelope;
    EXPECT_EQ(listed->rest, c.rest) << c.envelope;
    EXPECT_EQ(listed->path, c.path) << c.envelope;
    std::optional<protocol::Json> whole = joined(*listed, runs, c.envelope);
    ASSERT_TRUE(whole) << c.envelope;
    EXPECT_EQ(protocol::to_json_text(*whole), protocol::to_json_text(*protocol::parse_json(c.envelope)));
  }
}

TEST(PageChannel, FindsNoListInAReplyWithoutOne) {
  const char* cases[] = {
      R"({"ok":true,"value":"a long text [1,2,3]"})",   // no list
      R"({"ok":true,"value":{"events":[]}})",           // nothing in it
      R"({"ok":true,"value":[1,2,3})",                  // not JSON
      R"({"ok":true,"value":[1,2,3]]})",
      R"({"ok":true,"value":[1,2,"3]}]})",
  };
  for (const char* envelope : cases) EXPECT_FALSE(list_of(envelope)) << envelope;
}

// A later reply names the longest run of the elements the bridge holds that it
// repeats byte for byte, and sends the others.
TEST(PageChannel, NamesTheElementsAnEarlierListHoldsAndSendsTheRest) {
  struct Case {
    const char* before;
    const char* now;
    std::vector<std::string> runs;
  };
  const Case cases[] = {
      // The newest thousand: one leaves at the front, one comes at the end.
      {R"({"ok":true,"value":{"events":[{"s":1},{"s":2},{"s":3},{"s":4}],"n":4}})",
       R"({"ok":true,"value":{"events":[{"s":2},{"s":3},{"s":4},{"s":5}],"n":5}})", {"k:1-4", R"(t:{"s":5})"}},
      // Newest first: they come at the front.
      {R"({"ok":true,"value":[4,3,2,1]})", R"({"ok":true,"value":[6,5,4,3,2,1]})", {"t:6,5", "k:0-4"}},
      // One changed in the middle: the longer side is named, the rest sent.
      {R"({"ok":true,"value":[1,2,3,4,5,6]})", R"({"ok":true,"value":[1,2,9,4,5,6]})", {"t:1,2,9", "k:3-6"}},
      // Elements that repeat inside the list are matched in order.
      {R"({"ok":true,"value":[7,7,8]})", R"({"ok":true,"value":[7,7,8,9]})", {"k:0-3", "t:9"}},
      // Nothing in common, or too little of the list's text to be worth naming.
      {R"({"ok":true,"value":[1,2,3]})", R"({"ok":true,"value":[4,5,6]})", {"t:4,5,6"}},
      {R"({"ok":true,"value":[1,2]})", R"({"ok":true,"value":[1,"a long element that is new"]})",
       {R"(t:1,"a long element that is new")"}},
      // Another list is the largest now: nothing of the earlier one is named.
      {R"({"ok":true,"value":{"a":[1,2,3],"b":[1]}})", R"({"ok":true,"value":{"a":[1],"b":[1,2,3,4]}})",
       {"t:1,2,3,4"}},
      // An element is a whole text: its prefix is not it.
      {R"({"ok":true,"value":["ab","cd"]})", R"({"ok":true,"value":["ab","cd","e"]})", {R"(k:0-2)", R"(t:"e")"}},
      {R"({"ok":true,"value":[12,3]})", R"({"ok":true,"value":[1,23]})", {"t:1,23"}},
  };
  for (const Case& c : cases) {
    const ListedReply before = *list_of(c.before), now = *list_of(c.now);
    const std::vector<ReplyRun> runs = plan_runs(c.now, now, kReplyPartBytes, c.before, &before);
    EXPECT_EQ(shown(runs, c.now), c.runs) << c.before << " then " << c.now;
    std::optional<protocol::Json> whole = joined(now, runs, c.now, list_at(c.before, before));
    ASSERT_TRUE(whole) << c.now;
    EXPECT_EQ(protocol::to_json_text(*whole), protocol::to_json_text(*protocol::parse_json(c.now)));
  }
}

// Runs that are small together go as one list: a run of text as the list of its
// elements, a kept run as its bounds; past part_bytes of text together, none.
TEST(PageChannel, WritesRunsThatAreSmallTogetherAsOneList) {
  const std::string envelope = R"({"ok":true,"value":{"events":[{"s":2},"a,]",3],"n":5}})";
  const ListedReply listed = *list_of(envelope);
  ASSERT_EQ(listed.elements.size(), 3u);
  const ReplyRun sent{false, {listed.elements[0].begin, listed.elements[1].end}};  // 13 bytes
  const ReplyRun kept{true, {0, 0}, 4, 999};
  const ReplyRun last{false, {listed.elements[2].begin, listed.elements[2].end}};  // 1 byte
  struct Case {
    std::vector<ReplyRun> runs;
    std::size_t part_bytes;
    std::optional<std::string> text;
  };
  const Case cases[] = {
      {{sent, kept, last}, 100, R"([[{"s":2},"a,]"],{"from":4,"to":999},[3]])"},
      {{kept}, 0, R"([{"from":4,"to":999}])"},
      {{sent, last}, 14, R"([[{"s":2},"a,]"],[3]])"},
      {{sent, last}, 13, std::nullopt},
      {{kept, sent}, 12, std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(runs_text(envelope, c.runs, c.part_bytes), c.text) << c.part_bytes;
}

}  // namespace
}  // namespace app
