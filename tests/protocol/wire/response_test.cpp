/*
 * Fixes what response_from_json makes of a reply body: the value it reads, or the exact failure
 * text. Tables of body and expected text run through read_result, which turns either outcome into
 * one string. The failures are split by when they arise: while the JSON text is read, with line
 * and column, or when a field is judged, without them. Further tests look at carried JSON values,
 * at the nesting limit and at the op names.
 */
#include "protocol/wire/response.h"

#include <gtest/gtest.h>

#include <string>

namespace protocol {
namespace {

// Gives the debug text of an accepted body or the prefixed failure text, so that a table row can
// hold either kind in one string.
std::string read_result(std::string_view body) {
  Result<Response> r = response_from_json(body);
  return r.ok() ? response_debug_text(*r) : "failure: " + r.error();
}

// Names the fourteen ops in the order the failure text lists them. It is a string_view, so the
// rows wrap it in std::string before joining it with +. A new op changes this text, and the copy
// in response_hostile_test.cpp with it.
constexpr std::string_view kAllOps =
    "expected one of `hello`, `offer`, `paired`, `configured`, `status`, `heads`, `events`, "
    "`record`, `asks`, `decision`, `heartbeat`, `hosts`, `ack`, `error`";

// A std::string body lets rows be joined from parts. The unnamed namespace keeps this type apart
// from the Case of response_hostile_test.cpp, which has other members.
struct Case {
  std::string body;
  std::string result;  // debug text, or "failure: " and the failure text
};

// Object members may come in any order, unknown ones are skipped, and an optional one reads as
// None whether absent or null. The array form has the op name first and then the fields by
// position. A nested struct may leave out trailing elements that have defaults, so
// ["lab","mikrotik",3] is a whole ConfigSummary, with version 3 and the rest defaulted.
TEST(Response, ReadsEveryKind) {
  // 64 digits make 32 bytes, each 0xaa, which the debug text prints as 170.
  const std::string digits(64, 'a');
  const Case cases[] = {
      {R"({"op":"hello","paired":false})", "Hello { core_public: None, paired: false, config: None }"},
      {R"({"op":"hello","core_public":null,"paired":false,"config":null})",
       "Hello { core_public: None, paired: false, config: None }"},
      {R"({"paired":true,"x":[{"y":1}],"config":{"name":"lab","firewall":"dry_run"},"core_public":{"ed25519":"00ff","ml_dsa_65":""},"op":"hello"})",
       "Hello { core_public: Some(CorePublic { ed25519: [0, 255], ml_dsa_65: [] }), paired: true, "
       "config: Some(ConfigSummary { name: \"lab\", firewall: \"dry_run\", version: 0, hash: \"\", "
       "enterprise: false, enterprise_signer: None, thresholds: Thresholds { ask_from: Medium, "
       "deny_from: High } }) }"},
      {R"(["hello", null, true, null])", "Hello { core_public: None, paired: true, config: None }"},
      {R"({"op":"offer","core_public":["01","02"],"nonce":"ab"})",
       "Offer { core_public: CorePublic { ed25519: [1], ml_dsa_65: [2] }, nonce: \"ab\" }"},
      {R"({"op":"paired","confirmation_code":"123456"})",
       "Paired { confirmation_code: \"123456\" }"},
      {R"({"op":"configured","config":["lab","mikrotik",3]})",
       "Configured { config: ConfigSummary { name: \"lab\", firewall: \"mikrotik\", version: 3, "
       "hash: \"\", enterprise: false, enterprise_signer: None, thresholds: Thresholds { "
       "ask_from: Medium, deny_from: High } } }"},
      {R"({"op":"status","status":{"b":[1,-2,1.5],"a":"x\n","b":{"z":null,"y":true}}})",
       "Status { status: Object {\"a\": String(\"x\\n\"), \"b\": Object {\"y\": Bool(true), "
       "\"z\": Null}} }"},
      {R"({"op":"status","status":null})", "Status { status: Null }"},
      {R"({"op":"heads","heads":[]})", "Heads { heads: [] }"},
      {R"({"op":"heads","heads":[[0,1,2,")" + digits + R"(",")" + digits + R"(","01",""]]})",
       "Heads { heads: [SignedHead { first_seq: 0, seq: 1, timestamp_ms: 2, head: [" +
           [] {
             // Writes 170 thirty-two times; i is 0 on the first round, so only the later ones get
             // the comma in front.
             std::string s;
             for (int i = 0; i < 32; ++i) s += i ? ", 170" : "170";
             return s;
           }() +
           "], merkle_root: [" +
           [] {
             std::string s;
             for (int i = 0; i < 32; ++i) s += i ? ", 170" : "170";
             return s;
           }() +
           "], ed25519_sig: [1], ml_dsa_65_sig: [] }] }"},
      {R"({"op":"events","events":[1,"a",[],{}]})",
       "Events { events: [Number(1), String(\"a\"), Array [], Object {}] }"},
      {R"({"op":"record","events":[{"seq":0,"timestamp_ms":12,"kind":6,"payload":"ab"}]})",
       "Record { events: [RecordEvent { seq: 0, timestamp_ms: 12, kind: 6, payload: \"ab\" }] }"},
      {R"({"op":"asks","asks":[["i","s","t","r","h",5]]})",
       "Asks { asks: [PendingAsk { id: \"i\", session: \"s\", tool: \"t\", reason: \"r\", host: "
       "\"h\", created_at_ms: 5 }] }"},
      {R"({"op":"decision","decision":{"decision":"deny","reason":"rm -rf"}})",
       "Decision { decision: Deny { reason: \"rm -rf\" } }"},
      {R"({"op":"heartbeat","nonce":"n","counter":18446744073709551615,"digest":"d","signature":"s"})",
       "Heartbeat { nonce: \"n\", counter: 18446744073709551615, digest: \"d\", signature: "
       "\"s\", boot: None }"},
      {R"(["heartbeat","n",1,"d","s","b"])",
       "Heartbeat { nonce: \"n\", counter: 1, digest: \"d\", signature: \"s\", boot: Some(\"b\") }"},
      // "-0" is an integer: the u64 0, and the variant of index 0.
      {R"(["heartbeat","n",-0,"d","s",null])",
       "Heartbeat { nonce: \"n\", counter: 0, digest: \"d\", signature: \"s\", boot: None }"},
      {R"({"op":"decision","decision":{"decision":-0}})", "Decision { decision: Allow }"},
      {R"({"op":"events","events":[-0,-9223372036854775809,-0.0]})",
       "Events { events: [Number(0), Number(-9223372036854775809), Number(-0.0)] }"},
      {R"({"op":"hosts","hosts":[["h1","f1","a1","hn","o1",false,1]]})",
       "Hosts { hosts: [HostInfo { id: \"h1\", fingerprint: \"f1\", address: \"a1\", hostname: "
       "\"hn\", os: \"o1\", connected: false, last_seen_ms: 1, hwid: \"\", mac: None, nics: [], "
       "contained: false, approved: false, conflict: None }] }"},
      {R"({"op":"ack"})", "Ack"},
      {R"({"op":"ack","a":null,"b":[1,{"c":2}],"message":5})", "Ack"},
      {R"(["ack"])", "Ack"},
      {R"({"op":"error","message":"not paired"})", "Error { message: \"not paired\" }"},
      {R"({"message":"tab\there \"q\" \u0001\u0000","op":"error"})",
       "Error { message: \"tab\\there \\\"q\\\" \\u{1}\\0\" }"},
      // JSON white space around the value is accepted.
      {" \r\n\t{\"op\":\"ack\"} \n\r\t ", "Ack"},
  };
  for (const Case& c : cases) EXPECT_EQ(read_result(c.body), c.result) << c.body;
}

TEST(Response, FailuresWhileTheTextIsRead) {
  // A missing op is reported at the character before the closing bracket: {"paired":true} is 15
  // characters long and gives column 14. The keys OP and Op do not count, as names are matched by
  // case.
  const Case cases[] = {
      {"", "failure: EOF while parsing a value at line 1 column 0"},
      {"  \n ", "failure: EOF while parsing a value at line 2 column 1"},
      {R"("hello")",
       "failure: invalid type: string \"hello\", expected internally tagged enum Response at line 1 column 7"},
      {"12", "failure: invalid type: integer `12`, expected internally tagged enum Response at line 1 column 2"},
      {"true", "failure: invalid type: boolean `true`, expected internally tagged enum Response at line 1 column 4"},
      {"null", "failure: invalid type: null, expected internally tagged enum Response at line 1 column 4"},
      {R"({"paired":true})", "failure: missing field `op` at line 1 column 14"},
      {R"({"OP":"hello","Op":"hello","paired":true})", "failure: missing field `op` at line 1 column 40"},
      {"[]", "failure: missing field `op` at line 1 column 1"},
      {R"({"op":"Hello","paired":true})",
       "failure: unknown variant `Hello`, " + std::string(kAllOps) + " at line 1 column 13"},
      // The op is judged as soon as it is read, whatever follows.
      {R"({"op":"nope","paired":)",
       "failure: unknown variant `nope`, " + std::string(kAllOps) + " at line 1 column 12"},
      {R"({"op":"nope" garbage)",
       "failure: unknown variant `nope`, " + std::string(kAllOps) + " at line 1 column 12"},
      {R"(["nope",)", "failure: unknown variant `nope`, " + std::string(kAllOps) + " at line 1 column 7"},
      {R"({"op":5})", "failure: invalid type: integer `5`, expected variant identifier at line 1 column 7"},
      {R"({"op":18446744073709551616})",
       "failure: invalid type: integer `18446744073709551616`, expected variant identifier at line 1 column 26"},
      {R"({"op":null})", "failure: invalid type: null, expected variant identifier at line 1 column 10"},
      {R"({"op":["ack"]})", "failure: invalid type: sequence, expected variant identifier at line 1 column 6"},
      {R"({"op":{}})", "failure: invalid type: map, expected variant identifier at line 1 column 6"},
      {R"([1])", "failure: invalid type: integer `1`, expected variant identifier at line 1 column 2"},
      {R"({"op":"ack","op":"ack"})", "failure: duplicate field `op` at line 1 column 16"},
      {R"({"op":"ack"} x)", "failure: trailing characters at line 1 column 14"},
      {R"({"op":"ack"}{})", "failure: trailing characters at line 1 column 13"},
      {R"({"op":"ack","x":[1,}])", "failure: expected value at line 1 column 20"},
      {R"({"op":"ack",)", "failure: EOF while parsing a value at line 1 column 12"},
      {R"({"op":"ack")", "failure: EOF while parsing an object at line 1 column 11"},
      {R"({)", "failure: EOF while parsing an object at line 1 column 1"},
      {R"([)", "failure: EOF while parsing a list at line 1 column 1"},
      {R"(["ack")", "failure: EOF while parsing a list at line 1 column 6"},
      {R"(["ack",])", "failure: trailing comma at line 1 column 8"},
      {R"({"op":"ack",})", "failure: trailing comma at line 1 column 13"},
      {R"({"op" "ack"})", "failure: expected `:` at line 1 column 7"},
      {R"({op:"ack"})", "failure: key must be a string at line 1 column 2"},
      {"{\"op\":\"ack\",\n\"a\":\n  [1 2]}", "failure: expected `,` or `]` at line 3 column 6"},
  };
  for (const Case& c : cases) EXPECT_EQ(read_result(c.body), c.result) << c.body;
}

// An array's length leaves out the op name, so ["hello", null, true] has length 2. Too few
// elements name the variant and its count, too many name just the count. Unlike in nested structs,
// a trailing optional cannot be dropped here: hello needs its config element even when that is
// null.
TEST(Response, FailuresOfTheFieldsCarryNoPosition) {
  // Numbers fail in two ways. A negative integer is an invalid value for an unsigned field, while
  // a number written with a fraction or exponent is an invalid type, even 1.0 or -1e0.
  // 18446744073709551616, one more than a u64 holds, counts as an integer for the u8 kind and the
  // variant index. When several fields are missing, the first is named: a heartbeat without nonce
  // and digest reports nonce.
  const Case cases[] = {
      {R"({"op":"hello"})", "failure: missing field `paired`"},
      {R"({"op":"hello","paired":"yes"})",
       "failure: invalid type: string \"yes\", expected a boolean"},
      {R"({"op":"hello","paired":true,"paired":true})", "failure: duplicate field `paired`"},
      {R"({"op":"hello","paired":true,"core_public":"k"})",
       "failure: invalid type: string \"k\", expected struct CorePublic"},
      {R"({"op":"status"})", "failure: missing field `status`"},
      {R"({"op":"events","events":null})", "failure: invalid type: null, expected a sequence"},
      {R"({"op":"configured","config":null})",
       "failure: invalid type: null, expected struct ConfigSummary"},
      {R"({"op":"offer","nonce":"00","core_public":null})",
       "failure: invalid type: null, expected struct CorePublic"},
      {R"({"op":"asks","asks":[null]})", "failure: invalid type: null, expected struct PendingAsk"},
      {R"({"op":"heads","heads":[1]})", "failure: invalid type: integer `1`, expected struct SignedHead"},
      {R"({"op":"heads","heads":{}})", "failure: invalid type: map, expected a sequence"},
      {R"({"op":"record","events":[false]})",
       "failure: invalid type: boolean `false`, expected struct RecordEvent"},
      {R"({"op":"hosts","hosts":["h"]})", "failure: invalid type: string \"h\", expected struct HostInfo"},
      {R"({"op":"decision","decision":null})",
       "failure: invalid type: null, expected internally tagged enum Decision"},
      {R"({"op":"heartbeat","nonce":"n","counter":-1,"digest":"d","signature":"s"})",
       "failure: invalid value: integer `-1`, expected u64"},
      {R"({"op":"heartbeat","nonce":"n","counter":1.5,"digest":"d","signature":"s"})",
       "failure: invalid type: floating point `1.5`, expected u64"},
      {R"({"op":"heartbeat","nonce":"n","counter":1.0,"digest":"d","signature":"s"})",
       "failure: invalid type: floating point `1.0`, expected u64"},
      // Every negative integer is an integer of the wrong value, however large.
      {R"({"op":"heartbeat","nonce":"n","counter":-9223372036854775809,"digest":"d","signature":"s"})",
       "failure: invalid value: integer `-9223372036854775809`, expected u64"},
      {R"(["heartbeat","",-18446744073709551615,"d","s","b"])",
       "failure: invalid value: integer `-18446744073709551615`, expected u64"},
      {R"({"op":"heartbeat","nonce":"n","counter":-1e0,"digest":"d","signature":"s"})",
       "failure: invalid type: floating point `-1.0`, expected u64"},
      {R"({"op":"decision","decision":{"decision":-1}})",
       "failure: invalid value: integer `-1`, expected variant index 0 <= i < 3"},
      {R"({"op":"decision","decision":{"decision":18446744073709551616}})",
       "failure: invalid value: integer `18446744073709551616`, expected variant index 0 <= i < 3"},
      {R"({"op":"record","events":[[0,1,18446744073709551616,""]]})",
       "failure: invalid value: integer `18446744073709551616`, expected u8"},
      {R"({"op":"heartbeat","counter":1,"signature":"s"})", "failure: missing field `nonce`"},
      {R"({"op":"error"})", "failure: missing field `message`"},
      {R"({"op":"paired","confirmation_code":123456})",
       "failure: invalid type: integer `123456`, expected a string"},
      {R"(["hello", null, true])",
       "failure: invalid length 2, expected struct variant Response::Hello with 3 elements"},
      {R"(["hello", null, true, null, 1])", "failure: invalid length 4, expected 3 elements in sequence"},
      {R"(["offer"])", "failure: invalid length 0, expected struct variant Response::Offer with 2 elements"},
      {R"(["paired"])",
       "failure: invalid length 0, expected struct variant Response::Paired with 1 element"},
      {R"(["heartbeat","n",1,"d"])",
       "failure: invalid length 3, expected struct variant Response::Heartbeat with 5 elements"},
      {R"(["error","a","b"])", "failure: invalid length 2, expected 1 element in sequence"},
      {R"(["ack", 1])", "failure: invalid length 1, expected 0 elements in sequence"},
      // The fields are judged before what follows the value.
      {R"({"op":"hello"} trailing)", "failure: missing field `paired`"},
  };
  for (const Case& c : cases) EXPECT_EQ(read_result(c.body), c.result) << c.body;
}

// Walks into the carried values, since the sorting must reach objects inside objects and objects
// inside arrays as well as the outer one.
TEST(Response, CarriedValuesAreSortedWithLastValueKept) {
  Result<Response> r = response_from_json(
      R"({"op":"events","events":[{"b":1,"a":{"d":1,"c":2},"b":3},[{"y":0,"x":0}]]})");
  // Must stop the test on a failure, because the lines below reach into the value.
  ASSERT_TRUE(r.ok()) << r.error();
  // Refers into r, which has to live as long as events and first are used.
  const auto& events = std::get<EventsReply>(r->kind).events;
  ASSERT_EQ(events.size(), 2u);
  const JsonObject& first = *events[0].object();
  // Three members were read, but b came twice, so two remain.
  ASSERT_EQ(first.size(), 2u);
  EXPECT_EQ(first[0].name, "a");
  // The inner object was written d, c and must come out with c first.
  EXPECT_EQ((*first[0].value.object())[0].name, "c");
  // The later b, 3, has replaced the earlier 1.
  EXPECT_EQ(first[1].value, Json(std::uint64_t{3}));
  // This object sits in an array and was written y, x; finding x first shows that sorting goes
  // through arrays.
  EXPECT_EQ((*(*events[1].array())[0].object())[0].name, "x");
}

// The reader accepts 127 nested levels and refuses the bracket that would open level 128. The
// position follows from that: in the array form, 127 brackets after a prefix of 7 characters fail
// at column 134. Far longer runs of brackets must stop at the same place, without going deeper.
TEST(Response, DepthLimit) {
  // Needs levels of at least 1, as levels - 1 becomes a string length. nested(127) gives 126
  // arrays inside the one object.
  auto nested = [](int levels) {
    // The message's own object is the first level.
    return R"({"op":"status","status":)" + std::string(levels - 1, '[') +
           std::string(levels - 1, ']') + "}";
  };
  // rfind with start 0 tests for a prefix, which avoids spelling out 126 arrays.
  EXPECT_EQ(read_result(nested(127)).rfind("Status { status: Array [Array [", 0), 0u);
  // The prefix has 24 characters, and the 127th bracket after it fails, at 24 + 127 = 151.
  EXPECT_EQ(read_result(nested(128)), "failure: recursion limit exceeded at line 1 column 151");
  // The array form counts the same way.
  EXPECT_EQ(read_result("[\"ack\"," + std::string(200000, '[')),
            "failure: recursion limit exceeded at line 1 column 134");
  // An object needs a string key first, so the second brace, at column 26, fails long before the
  // depth limit matters.
  EXPECT_EQ(read_result(R"({"op":"status","status":)" + std::string(1 << 20, '{')),
            "failure: key must be a string at line 1 column 26");
  EXPECT_EQ(read_result(R"({"op":"events","events":)" + std::string(1 << 20, '[')),
            "failure: recursion limit exceeded at line 1 column 151");
}

// The name follows from which reply type the Response holds, so default-built replies are enough
// and no JSON is read.
TEST(Response, OpName) {
  EXPECT_EQ(response_op_name(Response{AckReply{}}), "ack");
  EXPECT_EQ(response_op_name(Response{HelloReply{}}), "hello");
  EXPECT_EQ(response_op_name(Response{ErrorReply{}}), "error");
}

}  // namespace
}  // namespace protocol
