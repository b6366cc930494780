// RecordEvent, EventKind, HostInfo and Nic.
#include <gtest/gtest.h>

#include "json_text.h"
#include "protocol/wire/host_info.h"
#include "protocol/wire/record_event.h"
#include "result_matchers.h"

namespace protocol {
namespace {

// Covers the object and array forms together, with the debug text as the result on success. In an
// array the order is seq, timestamp_ms, kind, payload.
TEST(RecordEvent, Reads) {
  struct Case {
    std::string_view text;
    std::string_view result;
  };
  // kind takes any value from 0 to 255, including 0 and 200: 256 is the first to fail. Integers
  // too large for u64 still fail as integers with every digit kept, while 4.0 fails by type
  // because of how it is spelled. The payload is an ordinary string to this reader, so "zz" is
  // accepted. A repeated key fails even when both values agree.
  const Case cases[] = {
      {R"({"seq":0,"timestamp_ms":1,"kind":4,"payload":""})",
       "RecordEvent { seq: 0, timestamp_ms: 1, kind: 4, payload: \"\" }"},
      {R"({"payload":"zz","kind":0,"timestamp_ms":1,"seq":2})",
       "RecordEvent { seq: 2, timestamp_ms: 1, kind: 0, payload: \"zz\" }"},
      {R"([0,12,200,"ab"])", "RecordEvent { seq: 0, timestamp_ms: 12, kind: 200, payload: \"ab\" }"},
      {R"({"seq":0,"timestamp_ms":1,"kind":256,"payload":""})",
       "invalid value: integer `256`, expected u8"},
      {R"({"seq":0,"timestamp_ms":1,"kind":-1,"payload":""})",
       "invalid value: integer `-1`, expected u8"},
      {R"({"seq":0,"timestamp_ms":1,"kind":4.0,"payload":""})",
       "invalid type: floating point `4.0`, expected u8"},
      {R"({"seq":-0,"timestamp_ms":1,"kind":-0,"payload":""})",
       "RecordEvent { seq: 0, timestamp_ms: 1, kind: 0, payload: \"\" }"},
      {R"({"seq":0,"timestamp_ms":1,"kind":-18446744073709551615,"payload":""})",
       "invalid value: integer `-18446744073709551615`, expected u8"},
      {R"({"seq":0,"timestamp_ms":1,"kind":18446744073709551616,"payload":""})",
       "invalid value: integer `18446744073709551616`, expected u8"},
      {R"([0,1,99999999999999999999999999,""])", "invalid value: integer `99999999999999999999999999`, expected u8"},
      {R"({"seq":0,"timestamp_ms":1,"kind":1.8446744073709552e19,"payload":""})",
       "invalid type: floating point `1.8446744073709552e19`, expected u8"},
      {R"([-9223372036854775809,1,1,""])", "invalid value: integer `-9223372036854775809`, expected u64"},
      {R"([0,-1,1,""])", "invalid value: integer `-1`, expected u64"},
      {R"({"seq":0,"timestamp_ms":1,"kind":4})", "missing field `payload`"},
      {R"({"seq":0,"timestamp_ms":1,"kind":4,"kind":4,"payload":""})", "duplicate field `kind`"},
      {R"({"seq":0,"timestamp_ms":1,"kind":4,"payload":null})", "invalid type: null, expected a string"},
      {R"([0,1,2])", "invalid length 3, expected struct RecordEvent with 4 elements"},
      {R"([0,1,2,"",5])", "invalid length 5, expected 4 elements in sequence"},
      {R"(7)", "invalid type: integer `7`, expected struct RecordEvent"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(debug_or_failure(from_json<RecordEvent>(json_text(c.text))), c.result) << c.text;
  }
}

TEST(EventKind, Names) {
  EXPECT_EQ(event_kind_name(1), "ProxyRequest");
  EXPECT_EQ(event_kind_name(4), "Decision");
  EXPECT_EQ(event_kind_name(6), "LogOpened");
  EXPECT_EQ(event_kind_name(10), "Configured");
  // Numbers just outside the named range 1 to 10 give an empty name, not a failure. RecordEvent
  // accepts such kinds, so callers must expect an empty name.
  EXPECT_EQ(event_kind_name(0), "");
  EXPECT_EQ(event_kind_name(11), "");
  EXPECT_EQ(static_cast<int>(EventKind::Released), 9);
}

// The seven fields that have no default. host_with and the tests below build on this text, so
// adding an optional field here would change what they check.
constexpr std::string_view kRequiredOnly =
    R"({"id":"h1","fingerprint":"f1","address":"a1","hostname":"hn","os":"o1","connected":true,"last_seen_ms":1})";
// The same record with the six optional fields filled in: mac and conflict as null, the others as
// an empty or false value.
constexpr std::string_view kRequiredWritten =
    R"({"id":"h1","fingerprint":"f1","address":"a1","hostname":"hn","os":"o1","connected":true,"last_seen_ms":1,"hwid":"","mac":null,"nics":[],"contained":false,"approved":false,"conflict":null})";

TEST(HostInfo, RequiredFieldsOnlyWrittenBackInFull) {
  Result<HostInfo> h = from_json<HostInfo>(json_text(kRequiredOnly));
  ASSERT_TRUE(h.ok()) << h.error();
  EXPECT_EQ(to_json_text(*h), kRequiredWritten);
  // An array may stop after the seventh element, and the remaining fields then take the same
  // defaults as in the object form.
  Result<HostInfo> from_array =
      from_json<HostInfo>(json_text(R"(["h1","f1","a1","hn","o1",true,1])"));
  ASSERT_TRUE(from_array.ok()) << from_array.error();
  EXPECT_EQ(*from_array, *h);
  // A key beside the record's own is read past and not written back.
  std::string with_extra(kRequiredOnly);
  // Position 1 is just behind the opening brace, so the inserted text ends with the comma that
  // separates it from "id".
  with_extra.insert(1, R"("extra":{"a":[1]},)");
  Result<HostInfo> read_past = from_json<HostInfo>(json_text(with_extra));
  ASSERT_THAT(read_past, Succeeds());
  EXPECT_EQ(to_json_text(*read_past), kRequiredWritten);
}

// Adds one member to the required ones by inserting it before the closing brace. The comma is
// supplied here, so the argument must come without one. Naming a field that is already present,
// such as "id", produces the duplicate that the field rules test.
std::string host_with(std::string_view member) {
  std::string text(kRequiredOnly);
  text.insert(text.size() - 1, "," + std::string(member));
  return text;
}

TEST(HostInfo, FieldRules) {
  struct Case {
    std::string text;
    std::string_view failure;  // "ok" when it reads
  };
  // Among the optional fields, null is accepted for mac and conflict only; hwid, nics and
  // contained may be absent but not null. A MAC may use hyphens and upper case but needs all six
  // groups, so "aa:bb:cc:dd:ee" fails. A bad element inside nics fails the whole record with the
  // element's own message. Six array elements are too few because last_seen_ms is the seventh
  // required one, and 14 are one too many.
  const Case cases[] = {
      {host_with(R"("mac":"AA-BB-CC-DD-EE-FF")"), "ok"},
      {host_with(R"("mac":null)"), "ok"},
      {host_with(R"("conflict":null)"), "ok"},
      {host_with(R"("mac":"")"), "bad MAC address"},
      {host_with(R"("mac":"aa:bb:cc:dd:ee")"), "bad MAC address"},
      {host_with(R"("mac":5)"), "invalid type: integer `5`, expected a string"},
      {host_with(R"("hwid":null)"), "invalid type: null, expected a string"},
      {host_with(R"("nics":null)"), "invalid type: null, expected a sequence"},
      {host_with(R"("contained":null)"), "invalid type: null, expected a boolean"},
      {host_with(R"("approved":"yes")"), "invalid type: string \"yes\", expected a boolean"},
      {host_with(R"("nics":[{"name":"e","mac":"00:00:00:00:00:00"},null])"),
       "invalid type: null, expected struct Nic"},
      {host_with(R"("id":"h2")"), "duplicate field `id`"},
      {R"(["h1","f1","a1","hn","o1",true,-0])", "ok"},
      {R"(["h1","f1","a1","hn","o1",true,-18446744073709551615])",
       "invalid value: integer `-18446744073709551615`, expected u64"},
      {R"(["h1","f1","a1","hn","o1",true,1e0])", "invalid type: floating point `1.0`, expected u64"},
      {R"({"id":"h1","fingerprint":"f1","address":"a1","hostname":"hn","last_seen_ms":1})",
       "missing field `os`"},
      {R"(["h1","f1","a1","hn","o1",true])",
       "invalid length 6, expected struct HostInfo with 13 elements"},
      {R"(["h1","f1","a1","hn","o1",true,1,"",null,[],false,false,null,0])",
       "invalid length 14, expected 13 elements in sequence"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(failure_of(from_json<HostInfo>(json_text(c.text))), c.failure) << c.text;
  }
}

TEST(HostInfo, MacAndNicsWrittenBack) {
  // Mixes the accepted spellings: hyphens and colons in the addresses, an object and an array for
  // the two cards, and conflict ahead of hwid.
  Result<HostInfo> h = from_json<HostInfo>(json_text(host_with(
      R"("mac":"AA-BB-CC-DD-EE-FF","nics":[{"name":"eth0","mac":"3C:22:FB:01:02:03","virtual":true},["wl","00-15-5d-01-02-09"]],"conflict":"twin","hwid":"x")")));
  ASSERT_TRUE(h.ok()) << h.error();
  // Addresses come out in lower case with colons, the second card has become an object with
  // virtual false, and hwid is back in its declared place.
  EXPECT_EQ(to_json_text(*h),
            R"({"id":"h1","fingerprint":"f1","address":"a1","hostname":"hn","os":"o1","connected":true,"last_seen_ms":1,"hwid":"x","mac":"aa:bb:cc:dd:ee:ff","nics":[{"name":"eth0","mac":"3c:22:fb:01:02:03","virtual":true},{"name":"wl","mac":"00:15:5d:01:02:09","virtual":false}],"contained":false,"approved":false,"conflict":"twin"})");
  EXPECT_THAT(from_json<HostInfo>(json_text(to_json_text(*h))), Succeeds(*h));
  std::string out;
  append_debug(out, *h);
  // Debug text shows address bytes in decimal, so 3c:22:fb becomes 60, 34, 251. It uses the field
  // name is_virtual where JSON has the key "virtual", which is a reserved word in C++.
  EXPECT_EQ(out,
            "HostInfo { id: \"h1\", fingerprint: \"f1\", address: \"a1\", hostname: \"hn\", os: "
            "\"o1\", connected: true, last_seen_ms: 1, hwid: \"x\", mac: Some(Mac([170, 187, 204, "
            "221, 238, 255])), nics: [Nic { name: \"eth0\", mac: Mac([60, 34, 251, 1, 2, 3]), "
            "is_virtual: true }, Nic { name: \"wl\", mac: Mac([0, 21, 93, 1, 2, 9]), is_virtual: "
            "false }], contained: false, approved: false, conflict: Some(\"twin\") }");
  HostInfo bare = from_json<HostInfo>(json_text(kRequiredOnly)).value();
  // Emptied first because append_debug adds to what is there; the unset optionals then print as
  // None.
  out.clear();
  append_debug(out, bare);
  EXPECT_NE(out.find("mac: None, nics: [], contained: false, approved: false, conflict: None }"),
            std::string::npos)
      << out;
}

TEST(Nic, Reads) {
  struct Case {
    std::string_view text;
    std::string_view result;
  };
  // Only virtual may be left out, and it defaults to false. It must be a real boolean, so 1 is
  // refused. An address of five groups fails with the same text as in HostInfo.
  const Case cases[] = {
      {R"({"name":"eth0","mac":"00:15:5d:01:02:09"})",
       "Nic { name: \"eth0\", mac: Mac([0, 21, 93, 1, 2, 9]), is_virtual: false }"},
      {R"({"name":"eth0"})", "missing field `mac`"},
      {R"({"name":"eth0","mac":null})", "invalid type: null, expected a string"},
      {R"({"name":"eth0","mac":"00:15:5d:01:02"})", "bad MAC address"},
      {R"({"name":"eth0","mac":"00:15:5d:01:02:09","virtual":1})",
       "invalid type: integer `1`, expected a boolean"},
      {R"(["eth0"])", "invalid length 1, expected struct Nic with 3 elements"},
      {R"(["eth0","00:15:5d:01:02:09",true,1])", "invalid length 4, expected 3 elements in sequence"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(debug_or_failure(from_json<Nic>(json_text(c.text))), c.result) << c.text;
  }
  // The address is given in upper case and expected in lower case, so the case is lost on parsing
  // or writing, and reading the text back still gives an equal Nic.
  Nic n{"eth0", *parse_mac("3C:22:FB:01:02:03"), true};
  EXPECT_EQ(to_json_text(n), R"({"name":"eth0","mac":"3c:22:fb:01:02:03","virtual":true})");
  EXPECT_THAT(from_json<Nic>(json_text(to_json_text(n))), Succeeds(n));
}

}  // namespace
}  // namespace protocol
