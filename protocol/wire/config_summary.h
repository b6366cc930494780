// ConfigSummary: the Core's configuration as the Core reports it (hello and configured
// replies). Read only. Pure functions, any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "protocol/json/json.h"
#include "protocol/result.h"
#include "protocol/wire/record_reader.h"
#include "protocol/wire/thresholds.h"

namespace protocol {

struct ConfigSummary {
  std::string name;
  std::string firewall;  // not interpreted
  std::uint64_t version = 0;
  std::string hash;  // sent back unchanged as the `prev` of the next update
  bool enterprise = false;
  std::optional<std::string> enterprise_signer;
  Thresholds thresholds;

  friend bool operator==(const ConfigSummary&, const ConfigSummary&) = default;
};

// name and firewall are required; the others take their defaults when absent.
Status read_json(const Json& value, JsonSource source, ConfigSummary& out);

// ConfigSummary { name: "lab", ..., thresholds: Thresholds { ... } }
void append_debug(std::string& out, const ConfigSummary& config);

}  // namespace protocol
