// Request: one request message to the Core, a JSON object tagged by "op" followed by the
// operation's fields. Twenty operations; this program sends fourteen, the others belong to
// the Core's other peers and are here as formats. Plain values; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "protocol/wire/approval.h"
#include "protocol/wire/config_update.h"
#include "protocol/wire/host_info.h"
#include "protocol/wire/proxy_record.h"
#include "protocol/wire/tool_call.h"

namespace protocol {

struct HelloRequest {};
struct PairOfferRequest {};
struct PairRequest {
  std::string owner_public;  // SEC1 compressed P-256 key, lowercase hexadecimal
  std::string epoch_public;  // X25519 key, lowercase hexadecimal
  std::string signature;
};
struct ConfigureRequest {
  ConfigUpdate config;  // written exactly as to_json_text(config), the signed bytes
  std::string signature;
};
struct ReleaseRequest {
  std::string host;
  std::uint64_t timestamp_ms = 0;
  std::string signature;
};
struct OpenRecordRequest {
  std::uint64_t from_seq = 0;
  std::uint64_t to_seq = 0;
  std::uint64_t timestamp_ms = 0;
  std::string signature;
};
struct PendingAsksRequest {};
struct AnswerRequest {
  std::string id;
  bool allow = false;
  std::string signature;
};
struct StatusRequest {};
struct HeadsRequest {
  std::optional<std::uint64_t> since;
};
struct EventsRequest {
  std::optional<std::uint64_t> since;
};
struct DecideRequest {
  ToolCall call;
};
struct ProxyRecordRequest {
  ProxyRecord record;
};
struct HostHelloRequest {
  std::string hostname;
  std::string os;
  std::string hwid;
  std::vector<Nic> nics;
  std::optional<std::string> boot_digest;
};
struct HostsRequest {};
struct IdentifyRequest {
  std::string host;
};
struct IdentifySelfRequest {
  std::string core_name;
  std::string fingerprint;
};
struct HeartbeatChallengeRequest {
  std::string nonce;
};
struct ApproveHostRequest {
  Approval approval;
};
struct EnrolledRequest {
  Approval approval;
  std::string owner_public;
};

// The alternatives stand in the order of the op table; op.index() is the op's number.
struct Request {
  std::variant<HelloRequest, PairOfferRequest, PairRequest, ConfigureRequest, ReleaseRequest,
               OpenRecordRequest, PendingAsksRequest, AnswerRequest, StatusRequest, HeadsRequest,
               EventsRequest, DecideRequest, ProxyRecordRequest, HostHelloRequest, HostsRequest,
               IdentifyRequest, IdentifySelfRequest, HeartbeatChallengeRequest,
               ApproveHostRequest, EnrolledRequest>
      op;
};

// "hello", "pair_offer", ... "enrolled".
std::string_view request_op_name(const Request& request);

// Compact JSON: {"op":"…"} then the fields in declared order; {"op":"hello"} for hello.
std::string request_to_json(const Request& request);

}  // namespace protocol
