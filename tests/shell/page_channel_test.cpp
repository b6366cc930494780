#include "src/shell/page_channel.h"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace app
