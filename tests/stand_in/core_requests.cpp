/*
 * Turns a parsed JSON message into a typed request, or into the error text to send back.
 * read_request() finds the op tag, read_op() selects the op, and read_fields() or read_since()
 * hands a table of field names to read_record(). That function calls back with a field's index in
 * the table and its value, and store() puts the result in the request or passes the failure on.
 * The order of each table and the index tests in its callback must therefore change together.
 */
#include "stand_in/core_requests.h"

#include "protocol/wire/firewall_config.h"
#include "protocol/wire/record_reader.h"
#include "protocol/wire/thresholds.h"

namespace stand_in {
namespace {

using protocol::RecordField;
using protocol::Json;
using protocol::JsonSource;
using protocol::Presence;
using protocol::RecordShape;
using protocol::Result;
using protocol::Status;
using protocol::store;

template <class T>
protocol::Request as_request(T op) {
  return protocol::Request{std::move(op)};
}

// Null gives success with an empty optional, while a value that is not a u64 gives a failure. The
// outer Result and the inner optional must not be confused when testing the return value.
Result<std::optional<std::uint64_t>> read_optional_u64(const Json& value) {
  if (value.is_null()) return std::optional<std::uint64_t>();
  Result<std::uint64_t> n = protocol::read_u64(value);
  if (!n) return n.failure();
  return std::optional<std::uint64_t>(*n);
}

Result<protocol::ConfigUpdate> read_config_update(const Json& value) {
  // The positions here are the case numbers in the switch below: "prev" is entry 3 and case 3. A
  // field added in the middle shifts all cases after it, and the count in the shape's text has to
  // follow too.
  static constexpr RecordField kFields[] = {
      {"name", Presence::required},     {"firewall", Presence::required},
      {"version", Presence::required},  {"prev", Presence::required},
      {"enterprise_signer", Presence::optional}, {"thresholds", Presence::defaulted},
  };
  static constexpr RecordShape kShape = {"struct ConfigUpdate", "struct ConfigUpdate with 6 elements", kFields};
  protocol::ConfigUpdate c;
  Status s = protocol::read_record(value, kShape, JsonSource::reply, [&](std::size_t i, const Json& f) -> Status {
    switch (i) {
      case 0: return store(c.name, protocol::read_string(f));
      case 1: return store(c.firewall, protocol::from_json<protocol::FirewallConfig>(f, JsonSource::reply));
      case 2: return store(c.version, protocol::read_u64(f));
      case 3: return store(c.prev, protocol::read_string(f));
      case 4: return store(c.enterprise_signer, protocol::read_optional_string(f));
      // The default case is index 5, thresholds. It is marked defaulted, so a message without it
      // keeps the value that ConfigUpdate starts with.
      default: return store(c.thresholds, protocol::from_json<protocol::Thresholds>(f));
    }
  });
  if (!s) return s.failure();
  return c;
}

// Only the shape is read here: core, host, hwid and signature stay text, so hex and signature
// checks are left to whoever handles the request.
Result<protocol::Approval> read_approval(const Json& value) {
  static constexpr RecordField kFields[] = {
      {"core", Presence::required},         {"host", Presence::required},      {"hwid", Presence::required},
      {"timestamp_ms", Presence::required}, {"signature", Presence::required},
  };
  static constexpr RecordShape kShape = {"struct Approval", "struct Approval with 5 elements", kFields};
  protocol::Approval a;
  Status s = protocol::read_record(value, kShape, JsonSource::reply, [&](std::size_t i, const Json& f) -> Status {
    switch (i) {
      case 0: return store(a.core, protocol::read_string(f));
      case 1: return store(a.host, protocol::read_string(f));
      case 2: return store(a.hwid, protocol::read_string(f));
      case 3: return store(a.timestamp_ms, protocol::read_u64(f));
      default: return store(a.signature, protocol::read_string(f));
    }
  });
  if (!s) return s.failure();
  return a;
}

// The op's fields from the message object; the "op" member is skipped like any key
// the op does not declare.
template <class T, std::size_t N, class F>
Result<protocol::Request> read_fields(const Json& message, std::string_view op, const RecordField (&fields)[N], F&& read) {
  // The op's name serves as both descriptive texts of the shape. The shape refers to the caller's
  // table and op, which outlive this call.
  const RecordShape shape = {op, op, fields};
  T request;
  Status s = protocol::read_record(message, shape, JsonSource::reply,
                                   [&](std::size_t i, const Json& f) -> Status { return read(request, i, f); });
  if (!s) return s.failure();
  return as_request(std::move(request));
}

// A missing "since" and a null one both give an empty optional. That differs from "since":0, which
// holds the number 0.
Result<std::optional<std::uint64_t>> read_since(const Json& message, std::string_view op) {
  static constexpr RecordField kFields[] = {{"since", Presence::optional}};
  const RecordShape shape = {op, op, kFields};
  std::optional<std::uint64_t> since;
  Status s = protocol::read_record(message, shape, JsonSource::reply,
                                   [&](std::size_t, const Json& f) -> Status { return store(since, read_optional_u64(f)); });
  if (!s) return s.failure();
  return since;
}

// Ops without fields return at once and do not look at the rest of the message. The others fail on
// the first field that cannot be read, and that text comes back without the "malformed request"
// prefix.
Result<protocol::Request> read_op(const Json& m, const std::string& op) {
  using protocol::read_bool;
  using protocol::read_string;
  using protocol::read_u64;
  constexpr Presence req = Presence::required;
  if (op == "hello") return as_request(protocol::HelloRequest{});
  if (op == "pair_offer") return as_request(protocol::PairOfferRequest{});
  if (op == "pending_asks") return as_request(protocol::PendingAsksRequest{});
  if (op == "status") return as_request(protocol::StatusRequest{});
  if (op == "hosts") return as_request(protocol::HostsRequest{});
  if (op == "pair") {
    static constexpr RecordField f[] = {{"owner_public", req}, {"epoch_public", req}, {"signature", req}};
    return read_fields<protocol::PairRequest>(m, op, f, [](protocol::PairRequest& r, std::size_t i, const Json& v) -> Status {
      // All three fields are strings, so the index picks just the target: 0 is owner_public, 1 is
      // epoch_public and 2 is signature.
      return store(i == 0 ? r.owner_public : i == 1 ? r.epoch_public : r.signature, read_string(v));
    });
  }
  if (op == "configure") {
    static constexpr RecordField f[] = {{"config", req}, {"signature", req}};
    return read_fields<protocol::ConfigureRequest>(m, op, f, [](protocol::ConfigureRequest& r, std::size_t i, const Json& v) -> Status {
      return i == 0 ? store(r.config, read_config_update(v)) : store(r.signature, read_string(v));
    });
  }
  if (op == "release") {
    static constexpr RecordField f[] = {{"host", req}, {"timestamp_ms", req}, {"signature", req}};
    return read_fields<protocol::ReleaseRequest>(m, op, f, [](protocol::ReleaseRequest& r, std::size_t i, const Json& v) -> Status {
      // timestamp_ms is the one number among the fields, so it is split off before the string
      // targets are chosen.
      if (i == 1) return store(r.timestamp_ms, read_u64(v));
      return store(i == 0 ? r.host : r.signature, read_string(v));
    });
  }
  if (op == "open_record") {
    static constexpr RecordField f[] = {{"from_seq", req}, {"to_seq", req}, {"timestamp_ms", req}, {"signature", req}};
    return read_fields<protocol::OpenRecordRequest>(m, op, f, [](protocol::OpenRecordRequest& r, std::size_t i, const Json& v) -> Status {
      // Here the signature is the odd one out: indexes 0 to 2 are numbers and index 3 is text.
      if (i == 3) return store(r.signature, read_string(v));
      return store(i == 0 ? r.from_seq : i == 1 ? r.to_seq : r.timestamp_ms, read_u64(v));
    });
  }
  if (op == "answer") {
    static constexpr RecordField f[] = {{"id", req}, {"allow", req}, {"signature", req}};
    return read_fields<protocol::AnswerRequest>(m, op, f, [](protocol::AnswerRequest& r, std::size_t i, const Json& v) -> Status {
      if (i == 1) return store(r.allow, read_bool(v));
      return store(i == 0 ? r.id : r.signature, read_string(v));
    });
  }
  // Both ops carry the same single field, so it is read once and then wrapped in the request type
  // that the op names.
  if (op == "heads" || op == "events") {
    Result<std::optional<std::uint64_t>> since = read_since(m, op);
    if (!since) return since.failure();
    if (op == "heads") return as_request(protocol::HeadsRequest{*since});
    return as_request(protocol::EventsRequest{*since});
  }
  if (op == "identify") {
    static constexpr RecordField f[] = {{"host", req}};
    return read_fields<protocol::IdentifyRequest>(m, op, f, [](protocol::IdentifyRequest& r, std::size_t, const Json& v) -> Status {
      return store(r.host, read_string(v));
    });
  }
  if (op == "approve_host") {
    static constexpr RecordField f[] = {{"approval", req}};
    return read_fields<protocol::ApproveHostRequest>(m, op, f, [](protocol::ApproveHostRequest& r, std::size_t, const Json& v) -> Status {
      return store(r.approval, read_approval(v));
    });
  }
  return protocol::fail("unknown request op `" + op + "`");
}

}  // namespace

Result<protocol::Request> read_request(const Json& message) {
  // The object test comes first so that an array or a bare number is reported as a missing `op`
  // too.
  const Json* tag = message.object() != nullptr ? message.find("op") : nullptr;
  if (tag == nullptr) return protocol::fail("malformed request: missing field `op`");
  const std::string* op = tag->string();
  if (op == nullptr) return protocol::fail("malformed request: " + protocol::invalid_type(*tag, "a string").text);
  Result<protocol::Request> request = read_op(message, *op);
  // rfind with position 0 matches only at the start of the text. So "unknown request op `x`" goes
  // out unchanged, while "missing field `signature`" becomes "malformed request: missing field
  // `signature`". Rewording the text in read_op() means changing this prefix as well.
  if (!request && request.error().rfind("unknown request op", 0) != 0) {
    return protocol::fail("malformed request: " + request.error());
  }
  return request;
}

}  // namespace stand_in
