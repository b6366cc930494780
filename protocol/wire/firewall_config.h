// FirewallConfig: the router back end through which the Core takes a machine off the
// network, tagged by "kind": dry_run, mikrotik or openwrt. Written inside a configure
// request; read from the page's `firewall` argument. Values are neither checked nor changed.
// Pure functions, any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "protocol/json/json.h"
#include "protocol/json/json_writer.h"
#include "protocol/result.h"
#include "protocol/wire/record_reader.h"

namespace protocol {

enum class FirewallKind : std::uint8_t { dry_run, mikrotik, openwrt };

struct FirewallConfig {
  FirewallKind kind = FirewallKind::dry_run;
  // mikrotik and openwrt only:
  std::string url;
  std::string user;
  std::string password;
  std::optional<std::string> cert_sha256;
  std::optional<std::string> list;  // mikrotik only

  friend bool operator==(const FirewallConfig&, const FirewallConfig&) = default;
};

// {"kind":"dry_run"}, or the tag followed by the variant's fields, none written as null.
void write_json(JsonWriter& w, const FirewallConfig& firewall);

// The page's `firewall` argument: an object with "kind" anywhere, or the array form with the
// kind first. Fields a variant does not declare are dropped.
Status read_json(const Json& value, JsonSource source, FirewallConfig& out);

}  // namespace protocol
