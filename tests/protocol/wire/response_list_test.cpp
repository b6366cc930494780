// The reader's shortcut for large hosts, events and status replies gives exactly what
// the general reader gives, for accepted bodies and for every kind of failure.
#include <gtest/gtest.h>

#include <string>

#include "protocol/wire/response.h"

namespace protocol {
namespace {

// Folds a result into one string, so a single comparison covers accepted values and failure texts
// alike. The prefix keeps a failure from matching the debug text of a value.
std::string outcome(const Result<Response>& r) {
  return r.ok() ? response_debug_text(*r) : "failure: " + r.error();
}

// Leaves out the optional members that kFullHost adds, from hwid to conflict, so that their
// defaults are compared too.
const std::string kHost =
    R"({"id":"h1","fingerprint":"f","address":"a","hostname":"n","os":"o","connected":true,"last_seen_ms":1})";
// Mixes the forms a host may take: an unknown nested member x, a MAC with spaces around it and
// mixed separators, one nic as an object and one as an array that leaves out its last element.
const std::string kFullHost =
    R"({"id":"h2","x":{"deep":[[1]]},"fingerprint":"f","address":"a","hostname":"n","os":"o","connected":false,"last_seen_ms":2,"hwid":"w","mac":" AA-bb-cc-dd-ee-ff ","nics":[{"name":"e","mac":"00:01:02:03:04:05","virtual":true},["w","00:01:02:03:04:06"]],"contained":true,"approved":false,"conflict":"c"})";
// 64 hex digits stand for 32 bytes. The uppercase digits here complement the lowercase ones in the
// bodies below, and the two signatures cover one byte and none.
const std::string kHead = R"({"first_seq":0,"seq":1,"timestamp_ms":2,"head":")" + std::string(64, 'A') +
                          R"(","merkle_root":")" + std::string(64, '0') +
                          R"(","ed25519_sig":"0a","ml_dsa_65_sig":""})";

// Feeds each body to both readers and compares the outcomes. Agreement alone would also hold if
// both refused everything, so the checks after the loop fix a few outcomes outright. They reach
// the first two bodies by index, so new bodies belong after those.
TEST(ResponseLists, ShortcutAgreesWithTheGeneralReader) {
  // Named because it is read again after the loop, where its -0 values must have become 0.
  const std::string minus_zero_head = R"({"op":"heads","heads":[{"first_seq":-0,"seq":1,"timestamp_ms":-0,"head":")" +
                                      std::string(64, 'a') + R"(","merkle_root":")" + std::string(64, 'b') +
                                      R"(","ed25519_sig":"","ml_dsa_65_sig":""}]})";
  // Only first_seq is present, so the refusal of its value must come before any complaint about
  // missing members.
  const std::string negative_head = R"({"op":"heads","heads":[{"first_seq":-18446744073709551615}]})";
  // The rows with 200 nested arrays are well past the 127 levels that the reader allows, so they
  // compare the recursion failure. The -0.0 row differs from the -0 one in being a floating point
  // number, not an integer.
  const std::string bodies[] = {
      R"({"op":"hosts","hosts":[]})",
      R"({"op":"hosts","hosts":[)" + kHost + "," + kFullHost + "]}",
      R"({"op":"hosts","other":[1,{"a":2}],"hosts":[)" + kHost + R"(],"more":null})",
      R"({"op":"hosts","hosts":[["h","f","a","n","o",true,3]]})",
      R"({"op":"hosts","hosts":[)" + kHost + "]} \n",
      R"({"op":"heads","heads":[)" + kHead + "," + kHead + "]}",
      R"({"op":"heads","heads":[[0,1,2,")" + std::string(64, 'b') + R"(",")" + std::string(64, 'c') +
          R"(","",""]]})",
      R"({"op":"events","events":[{"seq":1,"kind":"decision","a":{"z":1,"b":[{"y":2,"x":3}]}},{"k":1,"k":2}]})",
      R"({"op":"events","events":[],"extra":1})",
      R"({"op":"status","status":{"paired":true,"name":"lab","events":18446744073709551616}})",
      R"({"op":"status","status":null})",
      // Failures, which the shortcut leaves to the general reader.
      R"({"op":"events"})",
      R"({"op":"events","events":{}})",
      R"({"op":"events","events":[],"events":[]})",
      R"({"op":"events","events":[1,]})",
      R"({"op":"status","status":1} x)",
      R"({"op":"status","status":)" + std::string(200, '[') + std::string(200, ']') + "}",
      R"({"op":"hosts"})",
      R"({"op":"hosts","hosts":null})",
      R"({"op":"hosts","hosts":[)" + kHost + "],\"hosts\":[]}",
      R"({"op":"hosts","hosts":[],"op":"hosts"})",
      R"({"op":"hosts","hosts":[]} x)",
      R"({"op":"hosts","hosts":[)" + kHost + ",]}",
      R"({"op":"hosts","hosts":[{"id":"h","id":"h"}]})",
      R"({"op":"hosts","hosts":[{"id":1}]})",
      R"({"op":"hosts","hosts":[{"id":"h"}]})",
      R"({"op":"hosts","hosts":[{"id":"h","fingerprint":"f","address":"a","hostname":"n","os":"o","connected":true,"last_seen_ms":1,"mac":"zz"}]})",
      R"({"op":"hosts","hosts":[{"id":"h","fingerprint":"f","address":"a","hostname":"n","os":"o","connected":true,"last_seen_ms":1,"mac":null,"nics":null}]})",
      R"({"op":"hosts","hosts":[{"id":"h","fingerprint":"f","address":"a","hostname":"n","os":"o","connected":true,"last_seen_ms":-1}]})",
      R"({"op":"hosts","hosts":[{"id":"h","fingerprint":"f","address":"a","hostname":"n","os":"o","connected":true,"last_seen_ms":1,"nics":[{"name":"e","mac":"00:01:02:03:04:05","name":"f"}]}]})",
      R"({"op":"hosts","hosts":[1],"x":)",
      R"({"op":"hosts","hosts":[1]})",
      R"({"op":"hosts","hosts":[],"x":)" + std::string(200, '[') + std::string(200, ']') + "}",
      R"({"op":"heads","heads":[{"first_seq":0,"seq":1,"timestamp_ms":2,"head":"abc"}]})",
      R"({"op":"heads","heads":[{"first_seq":0,"seq":1,"timestamp_ms":2,"head":")" + std::string(62, 'a') + R"("}]})",
      R"({"op":"heads","heads":[{"ed25519_sig":"0g"}]})",
      R"({"op":"heads","heads":[)" + kHead + R"(],"heads":[]})",
      R"({"op":"heads","heads":[{"first_seq":1.5}]})",
      // Integers the way every reader takes them: "-0" is 0, any negative one is refused.
      minus_zero_head,
      negative_head,
      R"({"op":"heads","heads":[{"first_seq":0,"seq":-9223372036854775809}]})",
      R"({"op":"hosts","hosts":[{"id":"h","fingerprint":"f","address":"a","hostname":"n","os":"o","connected":true,"last_seen_ms":-0}]})",
      R"({"op":"hosts","hosts":[{"id":"h","fingerprint":"f","address":"a","hostname":"n","os":"o","connected":true,"last_seen_ms":-18446744073709551616}]})",
      R"({"op":"hosts","hosts":[{"id":"h","fingerprint":"f","address":"a","hostname":"n","os":"o","connected":true,"last_seen_ms":-0.0}]})",
  };
  for (const std::string& body : bodies) {
    // Expects rather than asserts, so one disagreement does not hide later ones; the body is
    // printed to tell which row it was.
    EXPECT_EQ(outcome(response_from_json(body)), outcome(response_from_json_general(body))) << body;
  }
  // The accepted bodies above did read.
  EXPECT_EQ(outcome(response_from_json(bodies[0])), "Hosts { hosts: [] }");
  // Looks for a fragment, because the full text would also spell out two 32-byte values.
  EXPECT_NE(outcome(response_from_json(minus_zero_head)).find("first_seq: 0, seq: 1, timestamp_ms: 0"),
            std::string::npos);
  EXPECT_EQ(outcome(response_from_json(negative_head)),
            "failure: invalid value: integer `-18446744073709551615`, expected u64");
  // The second host comes from kFullHost. Finding both nics in a row shows that the object and the
  // array form were read into the same list.
  EXPECT_NE(outcome(response_from_json(bodies[1])).find("nics: [Nic { name: \"e\", mac: Mac([0, 1, 2, 3, 4, 5]), is_virtual: true }, Nic { name: \"w\""),
            std::string::npos);
}

}  // namespace
}  // namespace protocol
