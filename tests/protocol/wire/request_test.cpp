/*
 * Pins the JSON text that request_to_json writes, byte for byte, for sample requests. One table
 * walks through the ops, then reads each text back to compare its "op" with request_op_name. A
 * second test ties the config inside a configure request to what to_json_text gives for the same
 * update. Since whole strings are compared, a change in member order, spacing or null handling
 * shows up as a failure.
 */
#include "protocol/wire/request.h"

#include <gtest/gtest.h>

#include "json_text.h"

namespace protocol {
namespace {

// Shared by the approve_host and enrolled rows, so both must write the same approval object. The
// empty third value still appears in the JSON, as "hwid":"".
Approval sample_approval() {
  return Approval{std::string(64, 'c'), "h1", "", 12, "3045"};
}

TEST(Request, ExactBytesOfEveryOp) {
  ConfigUpdate update;
  update.name = "lab";
  update.version = 2;
  update.prev = "p";
  // The arguments go in as z, a and must come out as a, z. The two empty optionals leave no host
  // or call_id member at all.
  ToolCall call{"s1", "bash", json_text(R"({"z":1,"a":"x"})"), "/w", std::nullopt, std::nullopt};
  ToolCall call_full{"s1", "bash", Json(), "/w", "h", "c9"};
  // Unlike those of the tool call, this empty optional is written out, as "response":null.
  ProxyRecord record{5, "/v1", json_text("[1]"), std::nullopt, {{"t1", "edit", json_text("{}")}}};
  // Dereferencing the result is valid only because this text parses; parse_mac gives an empty
  // optional for a bad one.
  Nic nic{"eth0", *parse_mac("00:15:5d:01:02:09"), false};

  struct Case {
    Request request;
    std::string_view json;
  };
  const Case cases[] = {
      {{HelloRequest{}}, R"({"op":"hello"})"},
      {{PairOfferRequest{}}, R"({"op":"pair_offer"})"},
      {{PairRequest{"02ab", "cd", "30"}},
       R"({"op":"pair","owner_public":"02ab","epoch_public":"cd","signature":"30"})"},
      {{ConfigureRequest{update, "3044"}},
       R"({"op":"configure","config":{"name":"lab","firewall":{"kind":"dry_run"},"version":2,"prev":"p"},"signature":"3044"})"},
      {{ReleaseRequest{"h\"1", 17, "30"}},
       R"({"op":"release","host":"h\"1","timestamp_ms":17,"signature":"30"})"},
      {{OpenRecordRequest{0, 41, 99, "30"}},
       R"({"op":"open_record","from_seq":0,"to_seq":41,"timestamp_ms":99,"signature":"30"})"},
      {{PendingAsksRequest{}}, R"({"op":"pending_asks"})"},
      {{AnswerRequest{"a1", true, "30"}},
       R"({"op":"answer","id":"a1","allow":true,"signature":"30"})"},
      {{StatusRequest{}}, R"({"op":"status"})"},
      {{HeadsRequest{}}, R"({"op":"heads","since":null})"},
      {{EventsRequest{}}, R"({"op":"events","since":null})"},
      {{EventsRequest{7}}, R"({"op":"events","since":7})"},
      {{DecideRequest{call}},
       R"({"op":"decide","call":{"session":"s1","tool":"bash","args":{"a":"x","z":1},"cwd":"/w"}})"},
      {{DecideRequest{call_full}},
       R"({"op":"decide","call":{"session":"s1","tool":"bash","args":null,"cwd":"/w","host":"h","call_id":"c9"}})"},
      {{ProxyRecordRequest{record}},
       R"({"op":"proxy_record","record":{"timestamp_ms":5,"path":"/v1","request":[1],"response":null,"tool_calls":[{"id":"t1","name":"edit","arguments":{}}]}})"},
      {{HostHelloRequest{"pc", "linux", "hw", {nic}, std::nullopt}},
       R"({"op":"host_hello","hostname":"pc","os":"linux","hwid":"hw","nics":[{"name":"eth0","mac":"00:15:5d:01:02:09","virtual":false}],"boot_digest":null})"},
      {{HostsRequest{}}, R"({"op":"hosts"})"},
      {{IdentifyRequest{"h1"}}, R"({"op":"identify","host":"h1"})"},
      {{IdentifySelfRequest{"lab", "ab12"}},
       R"({"op":"identify_self","core_name":"lab","fingerprint":"ab12"})"},
      {{HeartbeatChallengeRequest{"00ff"}}, R"({"op":"heartbeat_challenge","nonce":"00ff"})"},
      {{ApproveHostRequest{sample_approval()}},
       R"({"op":"approve_host","approval":{"core":"cccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccc","host":"h1","hwid":"","timestamp_ms":12,"signature":"3045"}})"},
      {{EnrolledRequest{sample_approval(), "02"}},
       R"({"op":"enrolled","approval":{"core":"cccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccc","host":"h1","hwid":"","timestamp_ms":12,"signature":"3045"},"owner_public":"02"})"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(request_to_json(c.request), c.json);
    // Every written request is one JSON object whose "op" names it.
    Json back = json_text(request_to_json(c.request));
    // Ends the test here if there is no op member, since the next line dereferences the pointer.
    ASSERT_NE(back.find("op"), nullptr);
    EXPECT_EQ(*back.find("op")->string(), request_op_name(c.request));
  }
}

TEST(Request, ConfigureCarriesTheSignedBytes) {
  ConfigUpdate update;
  // The control character makes the name need escaping, so the two texts agree only if both escape
  // it alike.
  update.name = "n\x01";
  update.thresholds = {Severity::high, Severity::critical};
  update.enterprise_signer = "e";
  std::string json = request_to_json(Request{ConfigureRequest{update, "sig"}});
  std::string signed_text = to_json_text(update);
  // The config is expected as the same bytes to_json_text gives, because a signature holds only
  // for the exact bytes it was made over.
  EXPECT_EQ(json, R"({"op":"configure","config":)" + signed_text + R"(,"signature":"sig"})");
}

}  // namespace
}  // namespace protocol
