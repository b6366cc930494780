// Hostile reply bodies: each ends in one failure text, with no crash, no unbounded memory
// and no deep recursion. Inputs that the fuzz target ever found crashing belong in this
// table too.
#include <gtest/gtest.h>

#include <string>

#include "protocol/wire/response.h"

namespace protocol {
namespace {

// One hostile body and the exact failure text it must give. The body is a std::string because one
// row holds a NUL byte and others are built at run time; the label stands in for it in messages,
// as some bodies run to 4 MiB.
struct Case {
  const char* what;
  std::string body;
  std::string failure;
};

// Columns show where reading stopped. In an ack object, the 16 characters before the arrays plus
// 127 brackets give column 143: the object is level 1, so the 127th bracket would open level 128,
// which is refused. Failures in a field's value, such as a counter out of range, carry no
// position.
TEST(ResponseHostile, OneFailureText) {
  const Case cases[] = {
      {"deep arrays", std::string(4 << 20, '['), "invalid type: sequence, expected variant identifier at line 1 column 1"},
      {"deep objects in a member", R"({"op":"ack","x":)" + std::string(4 << 20, '{'),
       "key must be a string at line 1 column 18"},
      {"deep arrays in a member", R"({"op":"ack","x":)" + std::string(4 << 20, '['),
       "recursion limit exceeded at line 1 column 143"},
      {"deep nesting in the shortcut's lists", R"({"op":"hosts","hosts":)" + std::string(4 << 20, '['),
       "recursion limit exceeded at line 1 column 149"},
      {"deep nesting inside a record", R"({"op":"hosts","hosts":[{"x":)" + std::string(1000, '['),
       "recursion limit exceeded at line 1 column 153"},
      {"cut inside a string", R"({"op":"error","message":"abc)", "EOF while parsing a string at line 1 column 28"},
      {"cut inside an escape", R"({"op":"error","message":"\u12)", "EOF while parsing a string at line 1 column 29"},
      {"cut after a high surrogate", R"({"op":"error","message":"\ud83d)",
       "unexpected end of hex escape at line 1 column 31"},
      {"invalid UTF-8 in a key", "{\"op\":\"ack\",\"\xc0\xaf\":1}", "invalid unicode code point at line 1 column 14"},
      {"NUL byte between tokens", std::string("{\"op\":\"ack\"\0}", 13), "expected `,` or `}` at line 1 column 12"},
      {"huge exponent", R"({"op":"ack","x":1e999999999999999999})", "number out of range at line 1 column 36"},
      {"huge integer", R"({"op":"ack","x":)" + std::string(5000, '9') + "}", "number out of range at line 1 column 5016"},
      {"lone minus", R"({"op":"ack","x":-})", "invalid number at line 1 column 18"},
      {"many members", R"({"op":"status","status":{)" + [] {
         // The 100000 members take 988890 characters and the text before them 25, so the closing
         // brace after the last comma is at column 988916. The repeated key k is no failure in
         // itself.
         std::string s;
         for (int i = 0; i < 100000; ++i) s += "\"k\":" + std::to_string(i) + ",";
         return s;
       }() + "}}",
       "trailing comma at line 1 column 988916"},
      {"u64 one too large", R"({"op":"heartbeat","nonce":"","counter":18446744073709551616,"digest":"","signature":""})",
       "invalid type: floating point `1.8446744073709552e19`, expected u64"},
      {"negative zero fraction counter", R"({"op":"heartbeat","nonce":"","counter":-0.0,"digest":"","signature":""})",
       "invalid type: floating point `-0.0`, expected u64"},
      {"huge negative counter", R"(["heartbeat","",-18446744073709551615,"d","s","b"])",
       "invalid value: integer `-18446744073709551615`, expected u64"},
      {"negative counter far below u64", R"({"op":"heartbeat","nonce":"","counter":-)" + std::string(300, '9') + "}",
       "invalid value: integer `-" + std::string(300, '9') + "`, expected u64"},
      {"op key with an escape", R"({"o\u0070":"nope"})",
       "unknown variant `nope`, expected one of `hello`, `offer`, `paired`, `configured`, `status`, "
       "`heads`, `events`, `record`, `asks`, `decision`, `heartbeat`, `hosts`, `ack`, `error` at line 1 column 17"},
  };
  for (const Case& c : cases) {
    Result<Response> r = response_from_json(c.body);
    // Stops before error() is asked of a result that holds a value.
    ASSERT_FALSE(r.ok()) << c.what;
    EXPECT_EQ(r.error(), c.failure) << c.what;
  }
}

TEST(ResponseHostile, LargeButValidBodiesRead) {
  // The largest frame body: 4 MiB of one carried string.
  std::string big(4 * 1024 * 1024 - 40, 'x');
  // The 25 characters before the filler and the 2 after it bring the body to 13 bytes under 4 MiB.
  Result<Response> r = response_from_json(R"({"op":"status","status":")" + big + "\"}");
  ASSERT_TRUE(r.ok()) << r.error();
  // Compares the whole string, so a cut or changed value fails even though the body was accepted.
  EXPECT_EQ(*std::get<StatusReply>(r->kind).status.string(), big);
}

}  // namespace
}  // namespace protocol
