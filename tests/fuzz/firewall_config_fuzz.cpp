// Fuzz target: the page's `firewall` argument of configure_core, as the page channel
// hands it over (JSON text parsed into a value). Reading must end in a FirewallConfig
// or one failure text; a config read must be written and read back unchanged.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "protocol/json/json_reader.h"
#include "protocol/wire/firewall_config.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  protocol::Result<protocol::Json> value = protocol::parse_json(text);
  if (!value) return 0;
  protocol::Result<protocol::FirewallConfig> config =
      protocol::from_json<protocol::FirewallConfig>(*value, protocol::JsonSource::argument);
  if (!config) {
    // A failure has words; a text that names a value keeps the value as it came.
    if (config.error().empty()) std::abort();
    return 0;
  }
  protocol::Result<protocol::Json> written = protocol::parse_json(protocol::to_json_text(*config));
  if (!written) std::abort();
  protocol::Result<protocol::FirewallConfig> again =
      protocol::from_json<protocol::FirewallConfig>(*written, protocol::JsonSource::argument);
  if (!again || !(*again == *config)) std::abort();
  return 0;
}
