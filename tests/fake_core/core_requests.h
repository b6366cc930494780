// The requests the stand-in Core understands, read from their JSON text as a Core
// reads them: the "op" tag anywhere, the fields the op needs, other keys ignored.
// Pure functions; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "protocol/approval.h"
#include "protocol/config_update.h"
#include "protocol/json.h"
#include "protocol/result.h"

namespace fake_core {

struct HelloRequest {};
struct PairOfferRequest {};
struct PairRequest {
  std::string owner_public;
  std::string epoch_public;
  std::string signature;
};
struct ConfigureRequest {
  protocol::ConfigUpdate config;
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
struct HostsRequest {};
struct IdentifyRequest {
  std::string host;
};
struct ApproveHostRequest {
  protocol::Approval approval;
};

using CoreRequest =
    std::variant<HelloRequest, PairOfferRequest, PairRequest, ConfigureRequest, ReleaseRequest, OpenRecordRequest,
                 PendingAsksRequest, AnswerRequest, StatusRequest, HeadsRequest, EventsRequest, HostsRequest,
                 IdentifyRequest, ApproveHostRequest>;

// The op name of a request ("pair_offer").
std::string_view request_op(const CoreRequest& request);

// Fails with the text the Core sends back in its error reply: "malformed request: "
// and the reader's text ("missing field `signature`"), or "unknown request op `x`".
protocol::Result<CoreRequest> read_request(const protocol::Json& message);

}  // namespace fake_core
