/*
 * Builds the JSON text of every reply on one pattern: reply() opens the object and writes the op,
 * the caller adds its fields, and finish() closes the object and takes the text. Replies that are
 * a list go through list_reply(), which picks a writer by element type. Values held as Json are
 * written by write_as_held(), while wire structs use the write_json overloads.
 */
#include "stand_in/core_replies.h"

#include <type_traits>

#include "protocol/wire/thresholds.h"

namespace stand_in {
namespace {

using protocol::JsonWriter;

// The object is still open on return, so the caller must end with finish() or the text stays
// incomplete.
JsonWriter reply(std::string_view op) {
  JsonWriter w;
  w.begin_object().key("op").string(op);
  return w;
}

std::string finish(JsonWriter& w) {
  w.end_object();
  return w.take();
}

// A carried value as the Core holds it: members in their held order, repeated names
// kept, so the reader's sorting is what the client sees.
void write_as_held(JsonWriter& w, const protocol::Json& value) {
  // Objects and arrays are walked member by member down to the scalars, which the writer takes
  // directly. Thus {"b":1,"a":2} keeps b before a at any depth.
  if (const protocol::JsonObject* members = value.object()) {
    w.begin_object();
    for (const protocol::JsonMember& m : *members) {
      w.key(m.name);
      write_as_held(w, m.value);
    }
    w.end_object();
  } else if (const protocol::JsonArray* items = value.array()) {
    w.begin_array();
    for (const protocol::Json& item : *items) write_as_held(w, item);
    w.end_array();
  } else {
    w.value(value);
  }
}

template <class T>
std::string list_reply(std::string_view op, std::string_view key, std::span<const T> items) {
  JsonWriter w = reply(op);
  w.key(key).begin_array();
  for (const T& item : items) {
    // Json items need the order-keeping writer. Other types resolve to a write_json overload when
    // the template is instantiated, so a new list type needs such an overload or the build fails.
    if constexpr (std::is_same_v<T, protocol::Json>) {
      write_as_held(w, item);
    } else {
      write_json(w, item);
    }
  }
  w.end_array();
  return finish(w);
}

}  // namespace

void write_json(JsonWriter& w, const protocol::ConfigSummary& config) {
  w.begin_object();
  w.key("name").string(config.name);
  w.key("firewall").string(config.firewall);
  w.key("version").u64(config.version);
  w.key("hash").string(config.hash);
  w.key("enterprise").boolean(config.enterprise);
  // The key is written even when there is no signer; the optional decides only its value.
  w.key("enterprise_signer").optional_string(config.enterprise_signer);
  w.key("thresholds");
  protocol::write_json(w, config.thresholds);
  w.end_object();
}

void write_json(JsonWriter& w, const protocol::SignedHead& head) {
  w.begin_object();
  w.key("first_seq").u64(head.first_seq);
  w.key("seq").u64(head.seq);
  w.key("timestamp_ms").u64(head.timestamp_ms);
  w.key("head").hex(head.head);
  w.key("merkle_root").hex(head.merkle_root);
  w.key("ed25519_sig").hex(head.ed25519_sig);
  w.key("ml_dsa_65_sig").hex(head.ml_dsa_65_sig);
  w.end_object();
}

void write_json(JsonWriter& w, const protocol::RecordEvent& event) {
  w.begin_object();
  w.key("seq").u64(event.seq);
  w.key("timestamp_ms").u64(event.timestamp_ms);
  w.key("kind").u64(event.kind);
  w.key("payload").string(event.payload);
  w.end_object();
}

std::string hello_reply(const protocol::CorePublic& keys, bool paired,
                        const std::optional<protocol::ConfigSummary>& config) {
  JsonWriter w = reply("hello");
  w.key("core_public");
  protocol::write_json(w, keys);
  w.key("paired").boolean(paired);
  // The config member is present in both cases, with null standing for no configuration, so the
  // set of keys in a hello does not vary.
  w.key("config");
  if (config) {
    write_json(w, *config);
  } else {
    w.null();
  }
  return finish(w);
}

std::string offer_reply(const protocol::CorePublic& keys, std::string_view nonce_hex) {
  JsonWriter w = reply("offer");
  w.key("core_public");
  protocol::write_json(w, keys);
  w.key("nonce").string(nonce_hex);
  return finish(w);
}

std::string paired_reply(std::string_view confirmation_code) {
  JsonWriter w = reply("paired");
  w.key("confirmation_code").string(confirmation_code);
  return finish(w);
}

std::string configured_reply(const protocol::ConfigSummary& config) {
  JsonWriter w = reply("configured");
  w.key("config");
  write_json(w, config);
  return finish(w);
}

std::string status_reply(const protocol::Json& status) {
  JsonWriter w = reply("status");
  w.key("status");
  write_as_held(w, status);
  return finish(w);
}

std::string heads_reply(std::span<const protocol::SignedHead> heads) { return list_reply("heads", "heads", heads); }

std::string events_reply(std::span<const protocol::Json> events) { return list_reply("events", "events", events); }

// The list's key is "events" here although the op is "record"; the events reply uses the same key
// for Json items, so only the op tells the two apart.
std::string record_reply(std::span<const protocol::RecordEvent> events) {
  return list_reply("record", "events", events);
}

std::string asks_reply(std::span<const protocol::PendingAsk> asks) { return list_reply("asks", "asks", asks); }

std::string hosts_reply(std::span<const protocol::HostInfo> hosts) { return list_reply("hosts", "hosts", hosts); }

std::string ack_reply() { return R"({"op":"ack"})"; }

std::string error_reply(std::string_view message) {
  JsonWriter w = reply("error");
  w.key("message").string(message);
  return finish(w);
}

}  // namespace stand_in
