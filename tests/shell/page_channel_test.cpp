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

TEST(PageChannel, ReadsTheReplyMarksWhenTheyAreShortTexts) {
  struct Case {
    std::string message;
    std::string id, have;
  };
  const Case cases[] = {
      {R"({"cmd":"dashboard","id":"k.7","have":"k.6"})", "k.7", "k.6"},
      {R"({"cmd":"dashboard","id":"k.1","have":""})", "k.1", ""},
      {R"({"cmd":"dashboard"})", "", ""},
      {R"({"cmd":"dashboard","id":7,"have":null})", "", ""},
      {R"({"cmd":"dashboard","id":")" + std::string(kMaxMarkBytes + 1, 'a') + R"("})", "", ""},
  };
  for (const Case& c : cases) {
    ReplyMarks marks{"x", "y"};
    ASSERT_TRUE(read_page_message(c.message, &marks)) << c.message;
    EXPECT_EQ(marks.id, c.id) << c.message;
    EXPECT_EQ(marks.have, c.have) << c.message;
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
