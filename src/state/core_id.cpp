/*
 * Decodes hexadecimal text into a fixed 32-byte key, giving one failure text for both bad digits
 * and a wrong length.
 */
#include "src/state/core_id.h"

#include <algorithm>

#include "protocol/bytes.h"
#include "src/failure_texts.h"

namespace app {

protocol::Result<protocol::Ed25519Key> parse_core_id(std::string_view text) {
  protocol::Result<protocol::Bytes> bytes = protocol::from_hex(text);
  // The size must be checked before the copy below, which fills id without a bound of its own.
  if (!bytes || bytes->size() != 32) return protocol::fail(std::string(kBadCoreId));
  protocol::Ed25519Key id;
  std::copy(bytes->begin(), bytes->end(), id.begin());
  return id;
}

}  // namespace app
