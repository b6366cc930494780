/*
 * Pins the exact text the JSON code emits: string escaping on its own, the chained JsonWriter,
 * number formatting, and to_json_text over values that parse_json built. Expected texts are
 * literals, so a change in escaping, member order or number form fails a comparison. The last test
 * compares parsed values instead of texts, because members may be reordered on writing.
 */
#include "protocol/json/json_writer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "protocol/bytes.h"
#include "protocol/json/json_reader.h"
#include "result_matchers.h"

namespace protocol {
namespace {

TEST(JsonWriter, EscapesTextsMinimally) {
  struct Case {
    std::string_view text;
    std::string_view json;
  };
  // The length 3 on the "\0\x1f\x7f" row stops the view from ending at its leading null byte.
  const Case cases[] = {
      {std::string_view("q\"b\\t\t\x01", 7), R"("q\"b\\t\t\u0001")"},
      {"\xc3\xa9/", "\"\xc3\xa9/\""},
      {"\b\f\n\r", R"("\b\f\n\r")"},
      {std::string_view("\0\x1f\x7f", 3), "\"\\u0000\\u001f\x7f\""},
      {"", R"("")"},
  };
  for (const Case& c : cases) {
    std::string out;
    append_json_string(out, c.text);
    EXPECT_EQ(out, c.json);
  }
}

TEST(JsonWriter, CompactWithCommasInPlace) {
  JsonWriter w;
  // No call asks for a comma; the writer places them itself, also after a nested empty object and
  // before the next key.
  w.begin_object().key("op").string("heads").key("since").null();
  w.key("list").begin_array().u64(0).u64(18446744073709551615u).begin_object().end_object().end_array();
  w.key("flag").boolean(false).key("key").hex(Bytes{0xab, 0x01}).end_object();
  EXPECT_EQ(w.text(),
            R"({"op":"heads","since":null,"list":[0,18446744073709551615,{}],"flag":false,"key":"ab01"})");
}

TEST(JsonWriter, CarriedValuesSortedWithLastValueKept) {
  // The second "a" replaces -3 with null, and keys are sorted at both levels.
  Json value = parse_json(R"({"z":[{"b":1,"a":2}],"a":-3,"m":1.5,"a":null})").value();
  EXPECT_EQ(to_json_text(value), R"({"a":null,"m":1.5,"z":[{"a":2,"b":1}]})");
}

TEST(JsonWriter, DoubleTexts) {
  struct Case {
    double d;
    std::string_view text;
  };
  // Plain notation covers 1e15 and 1e-5, while 1e16 and 1e-7 take an exponent; whole numbers keep
  // ".0" so they read back as floating point.
  const Case cases[] = {
      {1.5, "1.5"},
      {1.0, "1.0"},
      {-0.0, "-0.0"},
      {0.0, "0.0"},
      {100.0, "100.0"},
      {1e15, "1000000000000000.0"},
      {1e16, "1e16"},
      {1e20, "1e20"},
      {18446744073709551616.0, "1.8446744073709552e19"},
      {0.001234, "0.001234"},
      {1e-5, "0.00001"},
      {1e-7, "1e-7"},
      {1.25e-7, "1.25e-7"},
      {123.456, "123.456"},
      {-2.5e300, "-2.5e300"},
  };
  for (const Case& c : cases) EXPECT_EQ(json_double_text(c.d), c.text) << c.d;
  EXPECT_EQ(to_json_text(Json(std::nan(""))), "null");
}

TEST(JsonWriter, ReadBackGivesTheSameValue) {
  const std::string_view texts[] = {
      R"({"a":[1,-1,1.5,"x\n",true,false,null],"b":{}})",
      "[-9223372036854775809,-18446744073709551615]",
      R"([[],{},"",0,-9223372036854775808,18446744073709551615])",
      R"("\u0001\"\\é")",
  };
  for (std::string_view text : texts) {
    Json value = parse_json(text).value();
    std::string written = to_json_text(value);
    EXPECT_THAT(parse_json(written), Succeeds(value)) << text;
  }
}

}  // namespace
}  // namespace protocol
