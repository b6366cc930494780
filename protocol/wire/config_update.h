// ConfigUpdate: the configuration that the owner proposes and signs. The `config` object of
// a configure request is byte for byte the text that the owner signs, so both come from
// to_json_text of the update. Pure functions, any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "protocol/json/json_writer.h"
#include "protocol/wire/firewall_config.h"
#include "protocol/wire/thresholds.h"

namespace protocol {

struct ConfigUpdate {
  std::string name;
  FirewallConfig firewall;
  std::uint64_t version = 0;
  std::string prev;  // possibly empty
  std::optional<std::string> enterprise_signer;
  Thresholds thresholds;

  friend bool operator==(const ConfigUpdate&, const ConfigUpdate&) = default;
};

// name, firewall, version, prev; then enterprise_signer only when present, then thresholds
// only when they differ from ask from medium, deny from high.
void write_json(JsonWriter& w, const ConfigUpdate& update);

}  // namespace protocol
