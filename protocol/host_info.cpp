/*
 * Converts host and network interface records between JSON and structs, and prints them as debug
 * text. Reading has two routes: the tree readers take a parsed Json value, while
 * host_info_from_text fills the struct straight from the parser and falls back on the tree readers
 * where a value is not in its usual form. Both routes share the field tables, whose row positions
 * are the indexes that the switches act on. The writers emit the keys in the same order as the
 * tables.
 */
#include "protocol/host_info.h"

#include "protocol/debug_text.h"
#include "protocol/text_record_reader.h"

namespace protocol {
namespace {

// The position of a row is the index the reader callbacks receive: 0 is name, 1 is mac and 2 is
// virtual. Reordering the rows means changing nic_from_json and nic_from_text with them.
constexpr RecordField kNicFields[] = {
    {"name", Presence::required},
    {"mac", Presence::required},
    {"virtual", Presence::defaulted},
};
constexpr RecordShape kNicShape = {"struct Nic", "struct Nic with 3 elements", kNicFields};

// Both host readers depend on these positions: rows 0 to 4 and 7 are plain strings reached through
// pointer arrays, the others have switch cases. A row inserted in the middle shifts each later
// index in both functions.
constexpr RecordField kHostFields[] = {
    {"id", Presence::required},           {"fingerprint", Presence::required},
    {"address", Presence::required},      {"hostname", Presence::required},
    {"os", Presence::required},           {"connected", Presence::required},
    {"last_seen_ms", Presence::required}, {"hwid", Presence::defaulted},
    {"mac", Presence::defaulted},         {"nics", Presence::defaulted},
    {"contained", Presence::defaulted},   {"approved", Presence::defaulted},
    {"conflict", Presence::defaulted},
};
// The count in the text is written by hand and has to follow the number of rows above.
constexpr RecordShape kHostShape = {"struct HostInfo", "struct HostInfo with 13 elements",
                                    kHostFields};

// There are two separate failures: a value that is no string is reported as a wrong type, a string
// that parse_mac refuses as a bad MAC address.
Result<Mac> mac_from_json(const Json& value) {
  const std::string* text = value.string();
  if (text == nullptr) return invalid_type(value, "a string");
  std::optional<Mac> mac = parse_mac(*text);
  if (!mac) return fail("bad MAC address");
  return *mac;
}

}  // namespace

Result<std::optional<Mac>> optional_mac_from_json(const Json& value) {
  // Null has to be answered first, because mac_from_json would refuse it as not being a string.
  if (value.is_null()) return std::optional<Mac>();
  Result<Mac> mac = mac_from_json(value);
  if (!mac) return mac.failure();
  return std::optional<Mac>(*mac);
}

Result<Nic> nic_from_json(const Json& value, JsonSource source) {
  Nic n;
  Status s = read_record(value, kNicShape, source, [&](std::size_t i, const Json& field) -> Status {
    switch (i) {
      case 0: return store(n.name, read_string(field));
      case 1: return store(n.mac, mac_from_json(field));
      // The default branch serves the last row, index 2; a further row would land here too unless
      // it gets its own case.
      default: return store(n.is_virtual, read_bool(field));
    }
  });
  if (!s) return s.failure();
  return n;
}

Result<HostInfo> host_info_from_json(const Json& value, JsonSource source) {
  HostInfo h;
  // Slots follow rows 0 to 4 of kHostFields, so index 3 stores into h.hostname. The pointers refer
  // to the local h and serve only during the read_record call.
  std::string* texts[] = {&h.id, &h.fingerprint, &h.address, &h.hostname, &h.os};
  Status s = read_record(value, kHostShape, source, [&](std::size_t i, const Json& field) -> Status {
    if (i < 5) return store(*texts[i], read_string(field));
    switch (i) {
      case 5: return store(h.connected, read_bool(field));
      case 6: return store(h.last_seen_ms, read_u64(field));
      case 7: return store(h.hwid, read_string(field));
      case 8: return store(h.mac, optional_mac_from_json(field));
      case 9:
        // Each interface is read with the same source as the host that contains it.
        return store(h.nics, read_list<Nic>(field, [&](const Json& item) {
                       return nic_from_json(item, source);
                     }));
      case 10: return store(h.contained, read_bool(field));
      case 11: return store(h.approved, read_bool(field));
      default: return store(h.conflict, read_optional_string(field));
    }
  });
  if (!s) return s.failure();
  return h;
}

namespace {

// Bad MAC text gives a plain false with no message, and mac keeps its former value; the wording of
// the failure belongs to mac_from_json.
bool mac_from_text(JsonParser& p, Mac& mac) {
  std::string text;
  if (!text_string(p, text)) return false;
  std::optional<Mac> parsed = parse_mac(text);
  if (!parsed) return false;
  mac = *parsed;
  return true;
}

bool nic_from_text(JsonParser& p, int depth, Nic& n) {
  // A value that does not open with a brace goes to the tree reader, called here with its default
  // source, JsonSource::reply.
  if (p.peek() != '{') return text_value(p, depth, n, [](const Json& v) { return nic_from_json(v); });
  return text_object(p, depth, kNicFields, [&](std::size_t i, int d) -> bool {
    if (i == 0) return text_string(p, n.name);
    if (i == 1) return mac_from_text(p, n.mac);
    return text_value(p, d, n.is_virtual, read_bool);
  });
}

}  // namespace

bool host_info_from_text(JsonParser& p, int depth, HostInfo& h) {
  if (p.peek() != '{') {
    return text_value(p, depth, h, [](const Json& v) { return host_info_from_json(v); });
  }
  // The two null slots stand for connected and last_seen_ms, which are no strings, and keep hwid
  // at index 7. That is why the switch below has cases 5 and 6 but none for 7.
  std::string* texts[] = {&h.id, &h.fingerprint, &h.address, &h.hostname, &h.os, nullptr,
                          nullptr, &h.hwid};
  return text_object(p, depth, kHostFields, [&](std::size_t i, int d) -> bool {
    if (i < 8 && texts[i] != nullptr) return text_string(p, *texts[i]);
    switch (i) {
      case 5: return text_value(p, d, h.connected, read_bool);
      case 6: return text_value(p, d, h.last_seen_ms, read_u64);
      case 8:
        // Only a string is read in place; null and other types go through optional_mac_from_json.
        // The emplace gives mac_from_text a Mac to write into, so after a false return h.mac may
        // be set without holding a value that was read.
        if (p.peek() == '"') {
          h.mac.emplace();
          return mac_from_text(p, *h.mac);
        }
        return text_value(p, d, h.mac, optional_mac_from_json);
      case 9:
        return text_list(p, d, h.nics, [&](Nic& n, int element_depth) {
          return nic_from_text(p, element_depth, n);
        });
      case 10: return text_value(p, d, h.contained, read_bool);
      case 11: return text_value(p, d, h.approved, read_bool);
      default: return text_value(p, d, h.conflict, read_optional_string);
    }
  });
}

void write_json(JsonWriter& w, const Nic& n) {
  w.begin_object();
  w.key("name").string(n.name).key("mac").string(format_mac(n.mac)).key("virtual").boolean(n.is_virtual);
  w.end_object();
}

std::string nic_to_json(const Nic& n) {
  JsonWriter w;
  write_json(w, n);
  return w.take();
}

void write_json(JsonWriter& w, const HostInfo& h) {
  w.begin_object();
  w.key("id").string(h.id).key("fingerprint").string(h.fingerprint);
  w.key("address").string(h.address).key("hostname").string(h.hostname).key("os").string(h.os);
  w.key("connected").boolean(h.connected).key("last_seen_ms").u64(h.last_seen_ms);
  w.key("hwid").string(h.hwid);
  w.key("mac");
  h.mac ? w.string(format_mac(*h.mac)) : w.null();
  w.key("nics").begin_array();
  // No comma handling is needed here: closing one interface object makes the writer put a comma
  // before the next.
  for (const Nic& n : h.nics) write_json(w, n);
  w.end_array();
  w.key("contained").boolean(h.contained).key("approved").boolean(h.approved);
  w.key("conflict").optional_string(h.conflict);
  w.end_object();
}

std::string host_info_to_json(const HostInfo& h) {
  JsonWriter w;
  write_json(w, h);
  return w.take();
}

void append_debug(std::string& out, const Nic& n) {
  out += "Nic { name: ";
  append_debug_quoted(out, n.name);
  out += ", mac: ";
  append_debug(out, n.mac);
  // The debug text uses the field name is_virtual, unlike the JSON key.
  out += n.is_virtual ? ", is_virtual: true }" : ", is_virtual: false }";
}

void append_debug(std::string& out, const HostInfo& h) {
  // The labels carry their own separators and opening text, so the order of the calls below is the
  // output format.
  auto text = [&](const char* label, const std::string& value) {
    out += label;
    append_debug_quoted(out, value);
  };
  auto flag = [&](const char* label, bool value) {
    out += label;
    out += value ? "true" : "false";
  };
  text("HostInfo { id: ", h.id);
  text(", fingerprint: ", h.fingerprint);
  text(", address: ", h.address);
  text(", hostname: ", h.hostname);
  text(", os: ", h.os);
  flag(", connected: ", h.connected);
  out += ", last_seen_ms: " + std::to_string(h.last_seen_ms);
  text(", hwid: ", h.hwid);
  out += ", mac: ";
  if (h.mac) {
    out += "Some(";
    append_debug(out, *h.mac);
    out += ")";
  } else {
    out += "None";
  }
  out += ", nics: [";
  for (std::size_t i = 0; i < h.nics.size(); ++i) {
    // The separator goes before each element but the first, so an empty list prints as [].
    if (i > 0) out += ", ";
    append_debug(out, h.nics[i]);
  }
  out += "]";
  flag(", contained: ", h.contained);
  flag(", approved: ", h.approved);
  out += ", conflict: ";
  append_debug_optional_text(out, h.conflict);
  out += " }";
}

}  // namespace protocol
