/*
 * Pins how severities and a pair of them go to and from JSON, down to the wording of the failures.
 * Good and bad inputs sit in tables: a row's text goes through json_text and from_json, and the
 * outcome is compared, with the text streamed so that a failed check names its row. The last two
 * tests go the other way, writing values as JSON that is read back and as debug text.
 */
#include "protocol/wire/thresholds.h"

#include <gtest/gtest.h>

#include "json_text.h"
#include "result_matchers.h"

namespace protocol {
namespace {

TEST(Severity, WireAndDebugNames) {
  EXPECT_EQ(to_json_text(Severity::low), "\"low\"");
  EXPECT_EQ(to_json_text(Severity::critical), "\"critical\"");
  EXPECT_THAT(from_json<Severity>(Json("high")), Succeeds(Severity::high));
  EXPECT_EQ(severity_debug_name(Severity::medium), "Medium");
  EXPECT_LT(Severity::medium, Severity::high);
}

TEST(Thresholds, Reads) {
  struct Case {
    std::string_view text;
    Severity ask_from;
    Severity deny_from;
  };
  // An array is read by position, ask_from first. In an object the order is free and unknown keys
  // are skipped, whatever their values hold.
  const Case cases[] = {
      // No order between the two is enforced here.
      {R"({"ask_from":"high","deny_from":"medium"})", Severity::high, Severity::medium},
      {R"(["medium","high"])", Severity::medium, Severity::high},
      {R"({"x":1,"deny_from":"critical","y":[],"ask_from":"low","z":null})", Severity::low,
       Severity::critical},
  };
  for (const Case& c : cases) {
    Result<Thresholds> t = from_json<Thresholds>(json_text(c.text));
    // Stops before t is dereferenced, since a failed Result has no value to compare.
    ASSERT_TRUE(t.ok()) << c.text << ": " << t.error();
    EXPECT_EQ(t->ask_from, c.ask_from) << c.text;
    EXPECT_EQ(t->deny_from, c.deny_from) << c.text;
  }
}

TEST(Thresholds, FailureTexts) {
  struct Case {
    std::string_view text;
    JsonSource source;
    std::string_view failure;
  };
  // The source changes some wording: three elements give "expected 2 elements in sequence" for a
  // reply but "expected fewer elements in array" for an argument.
  const JsonSource reply = JsonSource::reply;
  const JsonSource page = JsonSource::argument;
  // An empty object reports ask_from, the first field, as missing. A repeated key fails even when
  // both values agree, and names are case-sensitive, so "Medium" is unknown.
  const Case cases[] = {
      {R"({"deny_from":"medium"})", reply, "missing field `ask_from`"},
      {R"({})", reply, "missing field `ask_from`"},
      {R"({"ask_from":"medium"})", reply, "missing field `deny_from`"},
      {R"({"ask_from":"Medium","deny_from":"high"})", reply,
       "unknown variant `Medium`, expected one of `low`, `medium`, `high`, `critical`"},
      {R"({"ask_from":1,"deny_from":"high"})", reply,
       "invalid type: integer `1`, expected a string"},
      {R"(["low",-0])", page, "invalid type: integer `0`, expected a string"},
      {R"(["low",-18446744073709551615])", page,
       "invalid type: integer `-18446744073709551615`, expected a string"},
      {R"({"ask_from":null,"deny_from":"high"})", page, "invalid type: null, expected a string"},
      {R"(["low\n","high"])", page,
       "unknown variant `low\n`, expected one of `low`, `medium`, `high`, `critical`"},
      {R"({"ask_from":"low","ask_from":"low","deny_from":"high"})", reply,
       "duplicate field `ask_from`"},
      {R"([])", reply, "invalid length 0, expected struct Thresholds with 2 elements"},
      {R"(["low"])", reply, "invalid length 1, expected struct Thresholds with 2 elements"},
      {R"(["low","high","high"])", reply, "invalid length 3, expected 2 elements in sequence"},
      {R"(["low","high","high"])", page, "invalid length 3, expected fewer elements in array"},
      {R"("medium")", page, "invalid type: string \"medium\", expected struct Thresholds"},
      {R"(null)", reply, "invalid type: null, expected struct Thresholds"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(failure_of(from_json<Thresholds>(json_text(c.text), c.source)), c.failure) << c.text;
  }
}

TEST(Thresholds, WritesAndReadsBack) {
  Thresholds t{Severity::low, Severity::critical};
  std::string text = to_json_text(t);
  EXPECT_EQ(text, R"({"ask_from":"low","deny_from":"critical"})");
  EXPECT_THAT(from_json<Thresholds>(json_text(text)), Succeeds(t));
  // A default-built pair holds medium and high, and both are written out rather than left off as
  // defaults.
  EXPECT_EQ(to_json_text(Thresholds{}), R"({"ask_from":"medium","deny_from":"high"})");
}

TEST(Thresholds, DebugText) {
  std::string out;
  // Debug text uses the capitalised names, which from_json refuses.
  append_debug(out, Thresholds{});
  EXPECT_EQ(out, "Thresholds { ask_from: Medium, deny_from: High }");
}

}  // namespace
}  // namespace protocol
