#include "src/state/core_id.h"

#include <algorithm>
#include <optional>

#include "src/state/text.h"

namespace app {

protocol::Result<CoreId> parse_core_id(std::string_view text) {
  std::optional<protocol::Bytes> bytes = decode_hex(text);
  if (!bytes || bytes->size() != 32) return protocol::fail("bad core id");
  CoreId id;
  std::copy(bytes->begin(), bytes->end(), id.begin());
  return id;
}

}  // namespace app
