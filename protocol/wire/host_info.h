// HostInfo: one machine known to the Core, as a `hosts` reply lists it; Nic: one network
// interface of a host. Both are read from replies and written again in full (the dashboard
// result, the nics of a host_hello request). Pure functions, any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "protocol/json/json.h"
#include "protocol/json/json_writer.h"
#include "protocol/result.h"
#include "protocol/wire/mac.h"
#include "protocol/wire/record_reader.h"

namespace protocol {

class JsonParser;

struct Nic {
  std::string name;
  Mac mac;
  bool is_virtual = false;  // JSON key "virtual"

  friend bool operator==(const Nic&, const Nic&) = default;
};

struct HostInfo {
  std::string id;
  std::string fingerprint;
  std::string address;
  std::string hostname;
  std::string os;
  bool connected = false;
  std::uint64_t last_seen_ms = 0;
  std::string hwid;
  std::optional<Mac> mac;
  std::vector<Nic> nics;
  bool contained = false;
  bool approved = false;
  std::optional<std::string> conflict;

  friend bool operator==(const HostInfo&, const HostInfo&) = default;
};

// Nic: name and mac required, virtual defaulted. HostInfo: id up to last_seen_ms
// required, hwid and every field after it defaulted.
Status read_json(const Json& value, JsonSource source, Nic& out);
Status read_json(const Json& value, JsonSource source, HostInfo& out);

// The same straight from text at `depth`, for the shortcut of large replies (see
// record_fields.h): false when the tree reader must decide.
bool read_text(JsonParser& p, int depth, Nic& out);
bool read_text(JsonParser& p, int depth, HostInfo& out);

// A MAC address: a string of MAC text, else "bad MAC address"; written as format_mac.
Status read_json(const Json& value, JsonSource source, Mac& out);
void write_json(JsonWriter& w, const Mac& mac);

// {"name":…,"mac":"aa:bb:…","virtual":false}
void write_json(JsonWriter& w, const Nic& nic);
// Every field's key in declared order, nothing left out (mac and conflict null when none).
void write_json(JsonWriter& w, const HostInfo& host);

// The keys each writes, in its order.
std::vector<std::string_view> record_keys(std::type_identity<Nic>);
std::vector<std::string_view> record_keys(std::type_identity<HostInfo>);

// Nic { name: "eth0", mac: Mac([…]), is_virtual: true }
void append_debug(std::string& out, const Nic& nic);
// HostInfo { id: "…", …, mac: Some(Mac([…])), nics: [Nic { … }], …, conflict: None }
void append_debug(std::string& out, const HostInfo& host);

}  // namespace protocol
