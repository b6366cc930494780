/*
 * Reads hosts and their network interfaces from JSON, and writes them as JSON and as debug text.
 * One field table per record drives the tree reader, the text reader, the writer, the key list and
 * the debug output, so a change to a table reaches all of them at once. MAC addresses have their
 * own reader and writer, which go through parse_mac and format_mac.
 */
#include "protocol/wire/host_info.h"

#include "protocol/wire/record_fields.h"

namespace protocol {
namespace {

// The last entry has two names: "virtual" is the JSON key, and is_virtual is what the debug text
// shows.
constexpr Field<Nic> kNicFields[] = {
    field<&Nic::name>("name"),
    field<&Nic::mac>("mac"),
    field<&Nic::is_virtual>("virtual", Presence::defaulted, "is_virtual"),
};
constexpr RecordFields<Nic> kNic = {"struct Nic", kNicFields};

// The order here is also the order in which keys are written and listed by record_keys.
constexpr Field<HostInfo> kHostFields[] = {
    field<&HostInfo::id>("id"),
    field<&HostInfo::fingerprint>("fingerprint"),
    field<&HostInfo::address>("address"),
    field<&HostInfo::hostname>("hostname"),
    field<&HostInfo::os>("os"),
    field<&HostInfo::connected>("connected"),
    field<&HostInfo::last_seen_ms>("last_seen_ms"),
    field<&HostInfo::hwid>("hwid", Presence::defaulted),
    field<&HostInfo::mac>("mac", Presence::defaulted),
    field<&HostInfo::nics>("nics", Presence::defaulted),
    field<&HostInfo::contained>("contained", Presence::defaulted),
    field<&HostInfo::approved>("approved", Presence::defaulted),
    field<&HostInfo::conflict>("conflict", Presence::defaulted),
};
constexpr RecordFields<HostInfo> kHost = {"struct HostInfo", kHostFields};

}  // namespace

// The source goes unused because a MAC address is read the same way from all of them. out is
// assigned only after the text has parsed, so a failure leaves it unchanged.
Status read_json(const Json& value, JsonSource, Mac& out) {
  const std::string* text = value.string();
  if (text == nullptr) return invalid_type(value, "a string");
  std::optional<Mac> mac = parse_mac(*text);
  if (!mac) return fail("bad MAC address");
  out = *mac;
  return ok_status();
}

void write_json(JsonWriter& w, const Mac& mac) { w.string(format_mac(mac)); }

Status read_json(const Json& value, JsonSource source, Nic& out) { return read_record(value, kNic, source, out); }
Status read_json(const Json& value, JsonSource source, HostInfo& out) {
  return read_record(value, kHost, source, out);
}

// Uses the same tables as read_json, which keeps the two ways of reading in agreement on keys and
// required fields.
bool read_text(JsonParser& p, int depth, Nic& out) { return read_record_text(p, depth, kNic, out); }
bool read_text(JsonParser& p, int depth, HostInfo& out) { return read_record_text(p, depth, kHost, out); }

void write_json(JsonWriter& w, const Nic& nic) { write_record(w, kNic, nic); }
void write_json(JsonWriter& w, const HostInfo& host) { write_record(w, kHost, host); }

// The argument carries only a type, so the keys can be had without a record at hand.
std::vector<std::string_view> record_keys(std::type_identity<Nic>) { return field_keys(kNic); }
std::vector<std::string_view> record_keys(std::type_identity<HostInfo>) { return field_keys(kHost); }

void append_debug(std::string& out, const Nic& nic) { append_record_debug(out, kNic, nic); }
void append_debug(std::string& out, const HostInfo& host) { append_record_debug(out, kHost, host); }

}  // namespace protocol
