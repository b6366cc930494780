/*
 * Turns a Request into its JSON text. request_to_json opens an object, writes the op name looked
 * up by the variant's index, then lets std::visit pick the FieldWriter overload that adds that
 * operation's fields to the same open object. Operations without fields have empty overloads, so
 * their op tag stands alone. Nested values such as the config or an approval are written by their
 * own write_json.
 */
#include "protocol/wire/request.h"

#include <array>

namespace protocol {
namespace {

// Indexed by the position of the alternative in Request::op, so both lists must keep one order:
// PairRequest is third, index 2, and gives "pair". The compiler does not notice two swapped names.
constexpr std::array<std::string_view, 20> kOpNames = {
    "hello",      "pair_offer", "pair",   "configure",    "release",
    "open_record", "pending_asks", "answer", "status",     "heads",
    "events",     "decide",     "proxy_record", "host_hello", "hosts",
    "identify",   "identify_self", "heartbeat_challenge", "approve_host", "enrolled",
};

// The key is written in both cases: 7 gives "since":7, an empty optional gives "since":null, and 0
// stays distinct from absent.
void write_since(JsonWriter& w, const std::optional<std::uint64_t>& since) {
  w.key("since");
  since ? w.u64(*since) : w.null();
}

// Has one overload per alternative of Request::op; an alternative added without one fails to
// compile. Each call expects an object already open in w and leaves it open.
struct FieldWriter {
  JsonWriter& w;

  void operator()(const HelloRequest&) {}
  void operator()(const PairOfferRequest&) {}
  void operator()(const PairRequest& r) {
    w.key("owner_public").string(r.owner_public).key("epoch_public").string(r.epoch_public);
    w.key("signature").string(r.signature);
  }
  void operator()(const ConfigureRequest& r) {
    w.key("config");
    write_json(w, r.config);
    w.key("signature").string(r.signature);
  }
  void operator()(const ReleaseRequest& r) {
    w.key("host").string(r.host).key("timestamp_ms").u64(r.timestamp_ms);
    w.key("signature").string(r.signature);
  }
  void operator()(const OpenRecordRequest& r) {
    w.key("from_seq").u64(r.from_seq).key("to_seq").u64(r.to_seq);
    w.key("timestamp_ms").u64(r.timestamp_ms).key("signature").string(r.signature);
  }
  void operator()(const PendingAsksRequest&) {}
  void operator()(const AnswerRequest& r) {
    w.key("id").string(r.id).key("allow").boolean(r.allow).key("signature").string(r.signature);
  }
  void operator()(const StatusRequest&) {}
  void operator()(const HeadsRequest& r) { write_since(w, r.since); }
  void operator()(const EventsRequest& r) { write_since(w, r.since); }
  void operator()(const DecideRequest& r) {
    w.key("call");
    write_json(w, r.call);
  }
  void operator()(const ProxyRecordRequest& r) {
    w.key("record");
    write_json(w, r.record);
  }
  void operator()(const HostHelloRequest& r) {
    w.key("hostname").string(r.hostname).key("os").string(r.os).key("hwid").string(r.hwid);
    w.key("nics").begin_array();
    for (const Nic& n : r.nics) write_json(w, n);
    w.end_array();
    w.key("boot_digest").optional_string(r.boot_digest);
  }
  void operator()(const HostsRequest&) {}
  void operator()(const IdentifyRequest& r) { w.key("host").string(r.host); }
  void operator()(const IdentifySelfRequest& r) {
    w.key("core_name").string(r.core_name).key("fingerprint").string(r.fingerprint);
  }
  void operator()(const HeartbeatChallengeRequest& r) { w.key("nonce").string(r.nonce); }
  void operator()(const ApproveHostRequest& r) {
    w.key("approval");
    write_json(w, r.approval);
  }
  void operator()(const EnrolledRequest& r) {
    w.key("approval");
    write_json(w, r.approval);
    w.key("owner_public").string(r.owner_public);
  }
};

}  // namespace

std::string_view request_op_name(const Request& request) { return kOpNames[request.op.index()]; }

std::string request_to_json(const Request& request) {
  JsonWriter w;
  w.begin_object().key("op").string(request_op_name(request));
  // The temporary visitor holds a reference to w, so the fields land after "op" and before
  // end_object.
  std::visit(FieldWriter{w}, request.op);
  w.end_object();
  return w.take();
}

}  // namespace protocol
