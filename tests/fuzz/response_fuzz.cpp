// Fuzz target: a reply body from a hostile Core. Reading must end in a Response or one
// failure text; never a crash, a read past the buffer or a runaway allocation. The reader's
// shortcut for large lists is compared with the general reader, and the page argument
// readers get the same bytes as a parsed value.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "protocol/json/json_reader.h"
#include "protocol/json/json_writer.h"
#include "protocol/wire/firewall_config.h"
#include "protocol/wire/response.h"
#include "protocol/wire/thresholds.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // libFuzzer hands over a heap buffer of exactly `size` bytes, so ASan sees any read past
  // the body. (A std::string copy would hide one: it keeps a NUL after the bytes and holds
  // short inputs inside its own larger buffer.)
  std::string_view text(reinterpret_cast<const char*>(data), size);

  protocol::Result<protocol::Response> response = protocol::response_from_json(text);
  // The shortcut for large list replies must agree with the general reader exactly.
  protocol::Result<protocol::Response> general = protocol::response_from_json_general(text);
  if (response.ok() != general.ok()) std::abort();
  if (response.ok()) {
    std::string debug = protocol::response_debug_text(*response);
    if (debug.find('\n') != std::string::npos) std::abort();  // debug texts are one line
    if (debug != protocol::response_debug_text(*general)) std::abort();
  } else if (response.error().empty() || response.error() != general.error()) {
    std::abort();
  }

  protocol::Result<protocol::Json> value = protocol::parse_json(text);
  if (value.ok()) {
    // Writing and reading a value back gives the same value, objects sorted.
    std::string written = protocol::to_json_text(*value);
    protocol::Result<protocol::Json> again = protocol::parse_json(written);
    if (!again.ok() || protocol::to_json_text(*again) != written) std::abort();
    (void)protocol::from_json<protocol::FirewallConfig>(*value, protocol::JsonSource::argument);
    (void)protocol::from_json<protocol::Thresholds>(*value, protocol::JsonSource::argument);
  }
  return 0;
}
