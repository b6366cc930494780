/*
 * Checks the JSON parser by the values it builds and by its exact error texts. parse_json returns
 * a result holding either a Json tree or a message that ends in a line and column. Parsing keeps
 * members as written, repeats included; sort_members is the later step that orders them and drops
 * the repeats.
 */
#include "protocol/json/json_reader.h"

#include <gtest/gtest.h>

#include <string>

#include "protocol/json/json_writer.h"

namespace protocol {
namespace {

TEST(ParseJson, KeepsMemberOrderAndRepeatedNames) {
  Result<Json> r = parse_json(R"( {"b":1,"a":[true,null,"x"],"b":-2} )");
  ASSERT_TRUE(r.ok()) << r.error();
  const JsonObject* members = r->object();
  ASSERT_NE(members, nullptr);
  ASSERT_EQ(members->size(), 3u);
  EXPECT_EQ((*members)[0].name, "b");
  EXPECT_EQ((*members)[0].value, Json(std::uint64_t{1}));
  EXPECT_EQ((*members)[1].value, Json(JsonArray{Json(true), Json(), Json("x")}));
  EXPECT_EQ((*members)[2].value, Json(std::int64_t{-2}));
  // Lookup by name gives the last of the repeated members, the same one that sort_members keeps.
  EXPECT_EQ(*r->find("b"), Json(std::int64_t{-2}));
  EXPECT_EQ(r->find("c"), nullptr);
}

TEST(ParseJson, NumbersKeepTheirKind) {
  struct Case {
    std::string_view text;
    Json value;
  };
  // The spelling decides the kind. Whole numbers from 0 to 18446744073709551615 are unsigned,
  // negative ones down to INT64_MIN are signed, and whole numbers beyond either end keep their
  // digits as text. A fraction or exponent makes a double, so 1.0 and 1e2 are doubles, and 1e-400
  // underflows to 0.0. Minus zero without a fraction is unsigned 0.
  const Case cases[] = {
      {"0", Json(std::uint64_t{0})},
      {"18446744073709551615", Json(std::uint64_t{18446744073709551615u})},
      {"-1", Json(std::int64_t{-1})},
      {"-9223372036854775808", Json(std::int64_t{INT64_MIN})},
      {"-0", Json(std::uint64_t{0})},
      {"-0.0", Json(-0.0)},
      {"1.5", Json(1.5)},
      {"1.0", Json(1.0)},
      {"1e2", Json(100.0)},
      {"2E-2", Json(0.02)},
      {"18446744073709551616", Json(JsonLargeInteger{"18446744073709551616"})},
      {"340282366920938463463374607431768211456", Json(JsonLargeInteger{"340282366920938463463374607431768211456"})},
      {"-9223372036854775809", Json(JsonLargeInteger{"-9223372036854775809"})},
      {"-18446744073709551616", Json(JsonLargeInteger{"-18446744073709551616"})},
      {"-1e2", Json(-100.0)},
      {"1e-400", Json(0.0)},
  };
  for (const Case& c : cases) {
    Result<Json> r = parse_json(c.text);
    ASSERT_TRUE(r.ok()) << c.text << ": " << r.error();
    // Compares which alternative was chosen, so a number of the right size but the wrong kind is
    // reported as such.
    EXPECT_EQ(r->value.index(), c.value.value.index()) << c.text;
    EXPECT_EQ(*r, c.value) << c.text;
  }
}

TEST(ParseJson, DecodesStringEscapes) {
  Result<Json> r = parse_json(R"("a\"\\\/\b\f\n\r\t\u00e9\ud83d\ude00\u0000")");
  ASSERT_TRUE(r.ok()) << r.error();
  // The length is given because the text ends in a zero byte, which a plain C string would lose.
  // The two surrogate escapes join into one code point of four UTF-8 bytes.
  EXPECT_EQ(*r->string(), std::string("a\"\\/\b\f\n\r\t\xc3\xa9\xf0\x9f\x98\x80\0", 16));
  EXPECT_EQ(*parse_json("\"\xc3\xa9\xe2\x82\xac\"")->string(), "\xc3\xa9\xe2\x82\xac");
}

TEST(ParseJson, FailureTexts) {
  struct Case {
    std::string text;
    std::string_view failure;
  };
  // Columns start at 1 and restart on each new line; input that ends early reports the last column
  // read, so three spaces give 3 and empty text gives 0. For bad UTF-8 the column is that of the
  // sequence's first byte. Large integers are kept as text only within the range of a double, so
  // 400 nines fail.
  const Case cases[] = {
      {"", "EOF while parsing a value at line 1 column 0"},
      {"   ", "EOF while parsing a value at line 1 column 3"},
      {"{\"a\":1} x", "trailing characters at line 1 column 9"},
      {"[1,]", "trailing comma at line 1 column 4"},
      {"{\"a\":1,}", "trailing comma at line 1 column 8"},
      {"[1 2]", "expected `,` or `]` at line 1 column 4"},
      {"{\"a\" 1}", "expected `:` at line 1 column 6"},
      {"{1:2}", "key must be a string at line 1 column 2"},
      {"[1", "EOF while parsing a list at line 1 column 2"},
      {"{\"a\":1", "EOF while parsing an object at line 1 column 6"},
      {"\"abc", "EOF while parsing a string at line 1 column 4"},
      {"tru", "EOF while parsing a value at line 1 column 3"},
      {"trux", "expected ident at line 1 column 4"},
      {"x", "expected value at line 1 column 1"},
      {"01", "invalid number at line 1 column 2"},
      {"1.", "EOF while parsing a value at line 1 column 2"},
      {"1.x", "invalid number at line 1 column 3"},
      {"-x", "invalid number at line 1 column 2"},
      {"1e400", "number out of range at line 1 column 5"},
      {"-" + std::string(400, '9'), "number out of range at line 1 column 401"},
      {"\"\\x\"", "invalid escape at line 1 column 3"},
      {"\"\\ud800\"", "unexpected end of hex escape at line 1 column 8"},
      {"\"\\udc00\"", "lone leading surrogate in hex escape at line 1 column 7"},
      {"\"a\tb\"", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
      {"\"\xff\"", "invalid unicode code point at line 1 column 2"},
      {"\"\xc3\"", "invalid unicode code point at line 1 column 2"},
      {"\"\xed\xa0\x80\"", "invalid unicode code point at line 1 column 2"},
      {"[\n1,\n  x]", "expected value at line 3 column 3"},
  };
  for (const Case& c : cases) {
    Result<Json> r = parse_json(c.text);
    ASSERT_FALSE(r.ok()) << c.text;
    EXPECT_EQ(r.error(), c.failure) << c.text;
  }
}

TEST(ParseJson, NestsUpTo127Levels) {
  auto nested = [](int levels) { return std::string(levels, '[') + std::string(levels, ']'); };
  EXPECT_TRUE(parse_json(nested(127)).ok());
  Result<Json> deep = parse_json(nested(128));
  ASSERT_FALSE(deep.ok());
  // The bracket that would open level 128 is the one reported, before any closing bracket is read.
  EXPECT_EQ(deep.error(), "recursion limit exceeded at line 1 column 128");
  // Far deeper input fails the same way without exhausting the stack.
  Result<Json> very_deep = parse_json(std::string(1 << 20, '{'));
  ASSERT_FALSE(very_deep.ok());
  // An object needs a quoted name before anything can nest in it, so this input already ends at
  // the second brace. The arrays below are what run into the depth limit.
  EXPECT_EQ(very_deep.error(), "key must be a string at line 1 column 2");
  Result<Json> very_deep_arrays = parse_json(std::string(1 << 20, '['));
  EXPECT_EQ(very_deep_arrays.error(), "recursion limit exceeded at line 1 column 128");
}

TEST(SortMembers, AscendingByteOrderLastValueWins) {
  Json value = parse_json(R"({"b":1,"a":{"z":1,"y":2},"B":3,"b":2,"\u00e9":4})").value();
  // Names sort by their UTF-8 bytes, so B (42) comes before a (61) and the accented letter (c3 a9)
  // comes last. Nested objects are sorted too, and b keeps 2, its later value.
  sort_members(value);
  EXPECT_EQ(to_json_text(value), "{\"B\":3,\"a\":{\"y\":2,\"z\":1},\"b\":2,\"\xc3\xa9\":4}");
}

}  // namespace
}  // namespace protocol
