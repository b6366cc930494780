// Fuzz target: the content of pinned.json, read at start by every command that checks
// heads. Reading must end in the pinned keys or none; keys read write back to a text
// that reads as the same keys.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "protocol/wire/core_public.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  protocol::Result<protocol::CorePublic> keys = protocol::core_public_from_text(text);
  if (!keys) return 0;
  protocol::Result<protocol::CorePublic> again = protocol::core_public_from_text(protocol::to_json_text(*keys));
  if (!again || again->ed25519 != keys->ed25519 || again->ml_dsa_65 != keys->ml_dsa_65) std::abort();
  return 0;
}
