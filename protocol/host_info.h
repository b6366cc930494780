// HostInfo: one machine known to the Core, as a `hosts` reply lists it; Nic: one network
// interface of a host. Both are read from replies and written again in full (the dashboard
// result, the nics of a host_hello request). Pure functions, any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "protocol/json.h"
#include "protocol/json_reader.h"
#include "protocol/json_writer.h"
#include "protocol/mac.h"
#include "protocol/record_reader.h"
#include "protocol/result.h"

namespace protocol {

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

Result<Nic> nic_from_json(const Json& value, JsonSource source = JsonSource::reply);
Result<HostInfo> host_info_from_json(const Json& value, JsonSource source = JsonSource::reply);

// One HostInfo straight from the text at `depth` (see text_record_reader.h); false when the
// tree reader must decide.
bool host_info_from_text(JsonParser& p, int depth, HostInfo& out);

// The `mac` of a host: absent or null gives none; a string must be MAC text, else
// "bad MAC address".
Result<std::optional<Mac>> optional_mac_from_json(const Json& value);

// {"name":…,"mac":"aa:bb:…","virtual":false}
void write_json(JsonWriter& w, const Nic& nic);
std::string nic_to_json(const Nic& nic);
// All 13 keys in declared order, nothing left out (mac and conflict null when none).
void write_json(JsonWriter& w, const HostInfo& host);
std::string host_info_to_json(const HostInfo& host);

// Nic { name: "eth0", mac: Mac([…]), is_virtual: true }
void append_debug(std::string& out, const Nic& nic);
// HostInfo { id: "…", …, mac: Some(Mac([…])), nics: [Nic { … }], …, conflict: None }
void append_debug(std::string& out, const HostInfo& host);

}  // namespace protocol
