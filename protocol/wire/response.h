// Response: one answer of the Core, a JSON object tagged by "op" (fourteen kinds), read from
// the body of a reply frame. The program never writes one; a reply of a kind a command does
// not accept is shown by its debug text. Pure functions of their input; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "protocol/json/json.h"
#include "protocol/result.h"
#include "protocol/wire/config_summary.h"
#include "protocol/wire/core_public.h"
#include "protocol/wire/decision.h"
#include "protocol/wire/host_info.h"
#include "protocol/wire/pending_ask.h"
#include "protocol/wire/record_event.h"
#include "protocol/wire/signed_head.h"

namespace protocol {

struct HelloReply {
  std::optional<CorePublic> core_public;
  bool paired = false;
  std::optional<ConfigSummary> config;
};
struct OfferReply {
  CorePublic core_public;
  std::string nonce;  // pairing nonce in hexadecimal, checked by the pairing command
};
struct PairedReply {
  std::string confirmation_code;
};
struct ConfiguredReply {
  ConfigSummary config;
};
// Carried values: every object's members in ascending byte order of their names, a
// repeated name keeping its last value.
struct StatusReply {
  Json status;
};
struct HeadsReply {
  std::vector<SignedHead> heads;
};
struct EventsReply {
  std::vector<Json> events;
};
struct RecordReply {
  std::vector<RecordEvent> events;
};
struct AsksReply {
  std::vector<PendingAsk> asks;
};
struct DecisionReply {
  Decision decision;
};
struct HeartbeatReply {
  std::string nonce;
  std::uint64_t counter = 0;
  std::string digest;
  std::string signature;
  std::optional<std::string> boot;
};
struct HostsReply {
  std::vector<HostInfo> hosts;
};
struct AckReply {};
struct ErrorReply {
  std::string message;
};

// One alternative per kind; each kind's "op" tag and fields are listed with its reader.
struct Response {
  std::variant<HelloReply, OfferReply, PairedReply, ConfiguredReply, StatusReply, HeadsReply,
               EventsReply, RecordReply, AsksReply, DecisionReply, HeartbeatReply, HostsReply,
               AckReply, ErrorReply>
      kind;
};

// "hello", "offer", ... "error".
std::string_view response_op_name(const Response& response);

// The body of one reply frame. The first failure is the only result; failures found while
// the text itself is read (malformed JSON, no object or array, a missing, repeated or
// unknown "op", characters after the value) end with " at line L column C", failures of
// the kind's fields do not. The "op" is judged as soon as it is read.
Result<Response> response_from_json(std::string_view body);

// The same reader without its shortcut for large hosts replies, which must give
// exactly this result for every body it accepts (the tests and the fuzz target compare them).
Result<Response> response_from_json_general(std::string_view body);

// One line: Ack, or the kind's name and its fields, e.g.
// Hello { core_public: None, paired: false, config: None }
std::string response_debug_text(const Response& response);

}  // namespace protocol
