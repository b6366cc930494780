#include "src/shell/page_channel.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "protocol/json/json_reader.h"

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

}  // namespace
}  // namespace app
