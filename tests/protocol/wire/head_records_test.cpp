// SignedHead, CorePublic, ConfigSummary, PendingAsk and Decision.
#include <gtest/gtest.h>

#include <string>

#include "json_text.h"
#include "protocol/wire/config_summary.h"
#include "protocol/wire/core_public.h"
#include "protocol/wire/decision.h"
#include "protocol/wire/pending_ask.h"
#include "protocol/wire/signed_head.h"
#include "result_matchers.h"

namespace protocol {
namespace {

// Builds a SignedHead object in which the head digits vary. The root is 64 zeros, that is 32 zero
// bytes, and the second signature mixes upper and lower case on purpose. The extra text lands just
// before the closing brace, so it must bring its own leading comma, as in `,"seq":7`.
std::string head_json(std::string_view head, std::string_view extra = "") {
  return std::string(R"({"first_seq":1,"seq":7,"timestamp_ms":12,"head":")") + std::string(head) +
         R"(","merkle_root":")" + std::string(64, '0') +
         R"(","ed25519_sig":"","ml_dsa_65_sig":"0aFF")" + std::string(extra) + "}";
}

TEST(SignedHead, Reads) {
  // 64 digits "A" decode to 32 bytes of 0xaa, which also shows that upper-case digits are
  // accepted.
  Result<SignedHead> h = from_json<SignedHead>(json_text(head_json(std::string(64, 'A'))));
  ASSERT_TRUE(h.ok()) << h.error();
  EXPECT_EQ(h->first_seq, 1u);
  EXPECT_EQ(h->seq, 7u);
  EXPECT_EQ(h->timestamp_ms, 12u);
  Digest aa;
  aa.fill(0xaa);
  EXPECT_EQ(h->head, aa);
  EXPECT_TRUE(h->ed25519_sig.empty());
  EXPECT_EQ(h->ml_dsa_65_sig, (Bytes{0x0a, 0xff}));

  // The array form reads the same.
  Result<SignedHead> a = from_json<SignedHead>(json_text(
      R"([1,7,12,")" + std::string(64, 'A') + R"(",")" + std::string(64, '0') + R"(","","0aff"])"));
  ASSERT_TRUE(a.ok()) << a.error();
  // The array spells the last signature 0aff and the object 0aFF; equality holds because the
  // fields keep bytes, not digits.
  EXPECT_EQ(*a, *h);
}

// The failure texts are part of what is tested, down to the spelling of the offending number, so a
// change of wording in the reader has to be made here as well.
TEST(SignedHead, FailureTexts) {
  struct Case {
    std::string text;
    std::string_view failure;
  };
  const std::string digits(64, '1');
  // Hex problems come before size: 63 digits fail as odd, while 62 and 66 decode to 31 and 33
  // bytes and fail the digest length. "0x" plus 64 digits is even, so it gets as far as the x at
  // position 1, counted from zero. A bad value is reported ahead of fields still missing, as
  // {"first_seq":-1} shows. -0 passes as integer zero, but -0.0, 1.0 and 1e3 are floating point
  // even though they are whole. One past the largest u64, 18446744073709551616, is reported as
  // floating point, while its negative keeps its digits as an integer.
  const Case cases[] = {
      {head_json(std::string(62, '1')), "digest must be 32 bytes"},
      {head_json(std::string(66, '1')), "digest must be 32 bytes"},
      {head_json(std::string(63, '1')), "Odd number of digits"},
      {head_json("0x" + digits), "Invalid character 'x' at position 1"},
      {head_json(digits, R"(,"seq":7)"), "duplicate field `seq`"},
      {R"({"first_seq":0,"timestamp_ms":1})", "missing field `seq`"},
      {R"({"seq":0})", "missing field `first_seq`"},
      {R"({"first_seq":-1})", "invalid value: integer `-1`, expected u64"},
      {R"({"first_seq":-9223372036854775808})", "invalid value: integer `-9223372036854775808`, expected u64"},
      {R"({"first_seq":-18446744073709551616})", "invalid value: integer `-18446744073709551616`, expected u64"},
      {R"({"first_seq":-0,"seq":-0.0})", "invalid type: floating point `-0.0`, expected u64"},
      {R"({"first_seq":1.0})", "invalid type: floating point `1.0`, expected u64"},
      {R"({"first_seq":1e3})", "invalid type: floating point `1000.0`, expected u64"},
      {R"({"first_seq":18446744073709551616})",
       "invalid type: floating point `1.8446744073709552e19`, expected u64"},
      {R"({"first_seq":340282366920938463463374607431768211456})",
       "invalid type: floating point `3.402823669209385e38`, expected u64"},
      {R"({"first_seq":"1"})", "invalid type: string \"1\", expected u64"},
      {R"({"first_seq":0,"seq":0,"timestamp_ms":0,"head":null})",
       "invalid type: null, expected a string"},
      {R"([1,2,3])", "invalid length 3, expected struct SignedHead with 7 elements"},
      {R"([0,0,0,")" + digits + R"(",")" + digits + R"(","","",1,2])",
       "invalid length 9, expected 7 elements in sequence"},
      {R"("head")", "invalid type: string \"head\", expected struct SignedHead"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(failure_of(from_json<SignedHead>(json_text(c.text))), c.failure) << c.text;
  }
  // The largest u64 is accepted.
  EXPECT_THAT(from_json<SignedHead>(json_text(R"({"first_seq":18446744073709551615})")),
              FailsWith("missing field `seq`"));
}

TEST(SignedHead, DebugText) {
  SignedHead h;
  h.seq = 7;
  h.timestamp_ms = 12;
  // 171 is 0xab; the expected text shows that digest bytes print in decimal, not hex.
  h.head[0] = 171;
  h.head[1] = 3;
  h.ed25519_sig = {1, 2};
  std::string out;
  append_debug(out, h);
  // A backward search limited to position 0 can match only at the start, so this is a prefix
  // check. The prefix ends after three digest bytes, which spares spelling out the other 29 zeros;
  // the next check covers the tail.
  EXPECT_EQ(out.rfind("SignedHead { first_seq: 0, seq: 7, timestamp_ms: 12, head: [171, 3, 0, ", 0), 0u)
      << out;
  EXPECT_NE(out.find(", ed25519_sig: [1, 2], ml_dsa_65_sig: [] }"), std::string::npos) << out;
}

TEST(CorePublic, WritesPinnedTextAndReadsItBack) {
  // 32 and 1952 bytes are the real public key sizes of Ed25519 and ML-DSA-65.
  CorePublic keys{Bytes(32, 0xab), Bytes(1952, 0x01)};
  std::string text = to_json_text(keys);
  // The hex digits take 2 * 32 + 2 * 1952 = 3968 characters, and the braces, names, quotes, colons
  // and comma add 29.
  EXPECT_EQ(text.size(), 3997u);
  std::string expected = R"({"ed25519":")";
  for (int i = 0; i < 32; ++i) expected += "ab";
  expected += R"(","ml_dsa_65":")";
  for (int i = 0; i < 1952; ++i) expected += "01";
  expected += R"("})";
  EXPECT_EQ(text, expected);
  EXPECT_THAT(core_public_from_text(text), Succeeds(keys));
  // Whitespace before and after the object is accepted, unlike the stray x in the failure cases
  // below.
  EXPECT_THAT(core_public_from_text(" \n" + text + "\r\n\t"), Succeeds(keys));
}

TEST(CorePublic, ReadsAnyKeyLength) {
  // The reader takes keys of two bytes and of none, and members in either order. It puts no limit
  // on length, so code that needs full-size keys has to check the sizes itself.
  Result<CorePublic> keys = core_public_from_text(R"({"ml_dsa_65":"","ed25519":"00FF"})");
  ASSERT_TRUE(keys.ok()) << keys.error();
  EXPECT_EQ(keys->ed25519, (Bytes{0x00, 0xff}));
  EXPECT_TRUE(keys->ml_dsa_65.empty());
  std::string out;
  append_debug(out, *keys);
  EXPECT_EQ(out, "CorePublic { ed25519: [0, 255], ml_dsa_65: [] }");
}

TEST(CorePublic, TextFailures) {
  struct Case {
    std::string_view text;
    std::string_view failure;
  };
  // core_public_from_text parses the text itself, so syntax errors appear here next to field
  // errors. Columns count from 1: the object fills 29 characters, a space is the 30th, and the x
  // stands at 31. Empty text gives column 0.
  const Case cases[] = {
      {R"({"ed25519":"00"})", "missing field `ml_dsa_65`"},
      {R"({"ed25519":"00","ml_dsa_65":"","ed25519":"00"})", "duplicate field `ed25519`"},
      {R"({"ed25519":"0","ml_dsa_65":""})", "Odd number of digits"},
      {R"({"ed25519":"","ml_dsa_65":""} x)", "trailing characters at line 1 column 31"},
      {"", "EOF while parsing a value at line 1 column 0"},
      {"[]", "invalid length 0, expected struct CorePublic with 2 elements"},
  };
  for (const Case& c : cases) EXPECT_EQ(failure_of(core_public_from_text(c.text)), c.failure) << c.text;
}

TEST(ConfigSummary, DefaultsForAbsentFields) {
  ConfigSummary expected;
  expected.name = "lab";
  expected.firewall = "dry_run";
  // All four texts must give the same record: optional fields left out, a null signer with an
  // unknown key beside it, an array that stops after the two required elements, and an array that
  // spells the defaults out up to the signer.
  const std::string_view texts[] = {
      R"({"name":"lab","firewall":"dry_run"})",
      R"({"firewall":"dry_run","name":"lab","enterprise_signer":null,"other":{}})",
      R"(["lab","dry_run"])",
      R"(["lab","dry_run",0,"",false,null])",
  };
  for (std::string_view text : texts) {
    Result<ConfigSummary> c = from_json<ConfigSummary>(json_text(text));
    ASSERT_TRUE(c.ok()) << text << ": " << c.error();
    EXPECT_EQ(*c, expected) << text;
  }
  // Every field is set away from its default, so one that is read past without being stored would
  // show. The thresholds come in array form here, ask_from first.
  Result<ConfigSummary> full = from_json<ConfigSummary>(json_text(
      R"({"name":"n","firewall":"f","version":3,"hash":"h","enterprise":true,)"
      R"("enterprise_signer":"s","thresholds":["low","critical"]})"));
  ASSERT_TRUE(full.ok()) << full.error();
  EXPECT_EQ(full->version, 3u);
  EXPECT_EQ(full->hash, "h");
  EXPECT_TRUE(full->enterprise);
  EXPECT_EQ(full->enterprise_signer, "s");
  EXPECT_EQ(full->thresholds, (Thresholds{Severity::low, Severity::critical}));
}

TEST(ConfigSummary, FailureTexts) {
  struct Case {
    std::string_view text;
    std::string_view failure;
  };
  // A default stands in for an absent field, not for a null one: null fails for hash and
  // thresholds, and of the optional fields tried here only the signer takes it. ["lab"] lacks the
  // required firewall, yet the message counts all 7 elements of the struct. With 8 elements the
  // values read correctly and the surplus one causes the failure.
  const Case cases[] = {
      {R"({"name":"lab","firewall":"x","thresholds":null})",
       "invalid type: null, expected struct Thresholds"},
      {R"({"name":"lab","firewall":"x","enterprise":"true"})",
       "invalid type: string \"true\", expected a boolean"},
      {R"({"name":"lab","firewall":"x","version":-1})", "invalid value: integer `-1`, expected u64"},
      {R"({"name":"lab","firewall":"x","version":-18446744073709551615})",
       "invalid value: integer `-18446744073709551615`, expected u64"},
      {R"({"name":"lab","firewall":"x","version":1.5})",
       "invalid type: floating point `1.5`, expected u64"},
      {R"({"name":"lab","firewall":"x","hash":null})", "invalid type: null, expected a string"},
      {R"({"name":"lab","firewall":"x","enterprise_signer":7})",
       "invalid type: integer `7`, expected a string"},
      {R"({"firewall":"x"})", "missing field `name`"},
      {R"(["lab"])", "invalid length 1, expected struct ConfigSummary with 7 elements"},
      {R"(["lab","x",0,"",false,null,["low","high"],8])",
       "invalid length 8, expected 7 elements in sequence"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(failure_of(from_json<ConfigSummary>(json_text(c.text))), c.failure) << c.text;
  }
}

TEST(ConfigSummary, DebugText) {
  ConfigSummary c;
  c.name = "lab";
  c.firewall = "dry_run";
  std::string out;
  append_debug(out, c);
  // Also pins the defaults: version 0, ask from Medium and deny from High. Severities print
  // capitalised here, although JSON spells them in lower case.
  EXPECT_EQ(out,
            "ConfigSummary { name: \"lab\", firewall: \"dry_run\", version: 0, hash: \"\", "
            "enterprise: false, enterprise_signer: None, thresholds: Thresholds { ask_from: "
            "Medium, deny_from: High } }");
  c.enterprise_signer = "k\"1";
  // append_debug adds to the string, so the first text has to go before the second is written.
  out.clear();
  append_debug(out, c);
  EXPECT_NE(out.find("enterprise_signer: Some(\"k\\\"1\")"), std::string::npos) << out;
}

TEST(PendingAsk, ReadsAnyOrderAndWritesDeclaredOrder) {
  Result<PendingAsk> a = from_json<PendingAsk>(json_text(
      R"({"x":[1],"created_at_ms":12,"host":"h\u00e9","reason":"r\n\"","tool":"t","session":"s","id":"a/1"})"));
  ASSERT_TRUE(a.ok()) << a.error();
  EXPECT_EQ(to_json_text(*a),
            "{\"id\":\"a/1\",\"session\":\"s\",\"tool\":\"t\",\"reason\":\"r\\n\\\"\",\"host\":"
            "\"h\xc3\xa9\",\"created_at_ms\":12}");
  EXPECT_THAT(from_json<PendingAsk>(json_text(to_json_text(*a))), Succeeds(*a));
  std::string out;
  append_debug(out, *a);
  EXPECT_EQ(out,
            "PendingAsk { id: \"a/1\", session: \"s\", tool: \"t\", reason: \"r\\n\\\"\", host: "
            "\"h\xc3\xa9\", created_at_ms: 12 }");
}

TEST(PendingAsk, FailureTexts) {
  EXPECT_EQ(failure_of(from_json<PendingAsk>(
                json_text(R"({"id":"a","session":"s","tool":"t","reason":"r","host":"h"})"))),
            "missing field `created_at_ms`");
  EXPECT_EQ(failure_of(from_json<PendingAsk>(json_text(R"(["a","s","t","r","h",1,2])"))),
            "invalid length 7, expected 6 elements in sequence");
  // One below the int64 minimum, and the message still shows every digit instead of a rounded
  // value.
  EXPECT_EQ(failure_of(from_json<PendingAsk>(json_text(R"(["a","s","t","r","h",-9223372036854775809])"))),
            "invalid value: integer `-9223372036854775809`, expected u64");
  // -0 is integer zero, so it is a valid u64, the same as in SignedHead.
  EXPECT_THAT(from_json<PendingAsk>(json_text(R"(["a","s","t","r","h",-0])")),
              Succeeds(testing::Field(&PendingAsk::created_at_ms, 0u)));
}

// Expected results hold the debug text on success and the failure text otherwise. The debug text
// names the variant that was chosen, so a wrong variant cannot pass.
TEST(Decision, Reads) {
  struct Case {
    std::string_view text;
    std::string_view result;  // debug text or failure text
  };
  // The variant comes by name, in exact case, or by index: 0 is allow, 1 is deny and 2 is ask. It
  // is settled before the reason, so {"decision":5} fails on the index although the reason is
  // missing too. Allow ignores whatever follows, even ["allow",1,2]; deny and ask need one string.
  // Array lengths leave out the variant, so ["deny"] has length 0. Spelling decides the number
  // type: 18446744073709551616 is an integer out of range, while 1.8446744073709552e19 is floating
  // point, though both stand for the same double.
  const Case cases[] = {
      {R"({"decision":"allow","reason":"x"})", "Allow"},
      {R"({"reason":"x","decision":"ask"})", "Ask { reason: \"x\" }"},
      {R"({"decision":"deny","reason":"no"})", "Deny { reason: \"no\" }"},
      {R"(["deny","no"])", "Deny { reason: \"no\" }"},
      {R"(["allow",1,2])", "Allow"},
      {R"({"decision":1,"reason":"n"})", "Deny { reason: \"n\" }"},
      {R"({"decision":"deny"})", "missing field `reason`"},
      {R"({"decision":"Deny","reason":"x"})",
       "unknown variant `Deny`, expected one of `allow`, `deny`, `ask`"},
      {R"({"decision":5})", "invalid value: integer `5`, expected variant index 0 <= i < 3"},
      {R"({"decision":3})", "invalid value: integer `3`, expected variant index 0 <= i < 3"},
      {R"({"decision":-1})", "invalid value: integer `-1`, expected variant index 0 <= i < 3"},
      {R"(["deny"])", "invalid length 0, expected struct variant Decision::Deny with 1 element"},
      {R"([-18446744073709551616,"x"])",
       "invalid value: integer `-18446744073709551616`, expected variant index 0 <= i < 3"},
      {R"({"decision":-0})", "Allow"},
      {R"([2,"why"])", "Ask { reason: \"why\" }"},
      {R"({"decision":1.0})", "invalid type: floating point `1.0`, expected variant identifier"},
      // An integer too large for u64 is still an integer out of range.
      {R"({"decision":18446744073709551616})",
       "invalid value: integer `18446744073709551616`, expected variant index 0 <= i < 3"},
      {R"([340282366920938463463374607431768211456,"x"])",
       "invalid value: integer `340282366920938463463374607431768211456`, expected variant index 0 <= i < 3"},
      {R"({"decision":1.8446744073709552e19})",
       "invalid type: floating point `1.8446744073709552e19`, expected variant identifier"},
      {R"({"decision":null})", "invalid type: null, expected variant identifier"},
      {R"({"decision":true})", "invalid type: boolean `true`, expected variant identifier"},
      {R"({"reason":"x"})", "missing field `decision`"},
      {R"({"decision":"allow","decision":"allow"})", "duplicate field `decision`"},
      {R"("allow")", "invalid type: string \"allow\", expected internally tagged enum Decision"},
      {R"([])", "missing field `decision`"},
      {R"(["ask"])", "invalid length 0, expected struct variant Decision::Ask with 1 element"},
      {R"(["ask","a","b"])", "invalid length 2, expected 1 element in sequence"},
      {R"({"decision":"ask","reason":null})", "invalid type: null, expected a string"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(debug_or_failure(from_json<Decision>(json_text(c.text))), c.result) << c.text;
  }
}

}  // namespace
}  // namespace protocol
