#include "src/shell/page_channel.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <variant>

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
  const auto text = [](const char* t) { return std::make_shared<const std::string>(t); };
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


// The reply as the bridge puts it together: each part parsed inside brackets, its
// elements put back in order into the list the path names in the rest.
std::optional<protocol::Json> joined(const PartedReply& cut, std::string_view envelope) {
  protocol::JsonArray items;
  for (const PartedReply::Range& r : cut.parts) {
    auto part = protocol::parse_json("[" + std::string(envelope.substr(r.begin, r.end - r.begin)) + "]");
    if (!part || !part->array()) return std::nullopt;
    items.insert(items.end(), part->array()->begin(), part->array()->end());
  }
  auto rest = protocol::parse_json(cut.rest);
  auto path = protocol::parse_json(cut.path);
  if (!rest || !path || !path->array() || path->array()->empty()) return std::nullopt;
  protocol::Json* at = &*rest;
  for (const protocol::Json& key : *path->array()) {
    auto* members = std::get_if<protocol::JsonObject>(&at->value);
    if (!members || !key.string()) return std::nullopt;
    at = nullptr;
    for (protocol::JsonMember& m : *members)
      if (m.name == *key.string()) at = &m.value;
    if (!at) return std::nullopt;
  }
  if (!at->array() || !at->array()->empty()) return std::nullopt;
  at->value = std::move(items);
  return std::move(*rest);
}

TEST(PageChannel, CutsTheLargestListIntoRunsThatJoinIntoTheSameReply) {
  struct Case {
    const char* envelope;
    std::size_t part_bytes;
    std::vector<std::string> parts;
    const char* rest;
    const char* path;
  };
  const Case cases[] = {
      // The record's shape: one element a part.
      {R"({"ok":true,"value":{"verified":true,"events":[{"seq":0},{"seq":1},{"seq":2}],"covered":3}})", 1,
       {R"({"seq":0})", R"({"seq":1})", R"({"seq":2})"},
       R"({"ok":true,"value":{"verified":true,"events":[],"covered":3}})", R"(["value","events"])"},
      // Brackets, braces, commas and escaped quotes inside strings cut nothing; a
      // list inside an element goes with it.
      {R"({"ok":true,"value":{"a":["x,]\"}",{"k":"[{,\\"},[1,[2,3]],"\\\""]}})", 1,
       {R"("x,]\"}")", R"({"k":"[{,\\"})", R"([1,[2,3]])", R"("\\\"")"}, R"({"ok":true,"value":{"a":[]}})",
       R"(["value","a"])"},
      // Runs of about part_bytes: the element that takes a run to it ends the run.
      {R"({"ok":true,"value":[10,20,30,40,50,60,70]})", 5, {"10,20", "30,40", "50,60", "70"},
       R"({"ok":true,"value":[]})", R"(["value"])"},
      // The largest list wins, wherever it is, and its key keeps its escapes.
      {R"({"ok":true,"value":{"small":[1,2],"a\"b":{"c":[3,4,5,6]},"tail":[7]}})", 1, {"3", "4", "5", "6"},
       R"({"ok":true,"value":{"small":[1,2],"a\"b":{"c":[]},"tail":[7]}})", R"(["value","a\"b","c"])"},
      {"{\"ok\":true,\"value\":{\"\xc3\xa9\\u00e9\":[\"\xf0\x9f\x98\x80\",\"\\n\"]}}", 1,
       {"\"\xf0\x9f\x98\x80\"", "\"\\n\""}, "{\"ok\":true,\"value\":{\"\xc3\xa9\\u00e9\":[]}}",
       "[\"value\",\"\xc3\xa9\\u00e9\"]"},
  };
  for (const Case& c : cases) {
    std::optional<PartedReply> cut = cut_reply(c.envelope, c.part_bytes);
    ASSERT_TRUE(cut) << c.envelope;
    std::vector<std::string> parts;
    for (const PartedReply::Range& r : cut->parts)
      parts.emplace_back(std::string_view(c.envelope).substr(r.begin, r.end - r.begin));
    EXPECT_EQ(parts, c.parts) << c.envelope;
    EXPECT_EQ(cut->rest, c.rest) << c.envelope;
    EXPECT_EQ(cut->path, c.path) << c.envelope;
    std::optional<protocol::Json> whole = joined(*cut, c.envelope);
    ASSERT_TRUE(whole) << c.envelope;
    EXPECT_EQ(protocol::to_json_text(*whole), protocol::to_json_text(*protocol::parse_json(c.envelope)));
  }
}

TEST(PageChannel, LeavesWholeAReplyWithNothingToCut) {
  const char* cases[] = {
      R"({"ok":true,"value":"a long text [1,2,3]"})",   // no list
      R"({"ok":true,"value":{"events":[{"seq":0}]}})",  // one element
      R"({"ok":true,"value":{"events":[]}})",
      R"({"ok":true,"value":[1,2,3})",                  // not JSON
      R"({"ok":true,"value":[1,2,3]]})",
      R"({"ok":true,"value":[1,2,"3]}]})",
  };
  for (const char* envelope : cases) EXPECT_FALSE(cut_reply(envelope, 1)) << envelope;
  EXPECT_FALSE(cut_reply(R"({"ok":true,"value":[1,2,3]})", 100));  // one run
}

}  // namespace
}  // namespace app
