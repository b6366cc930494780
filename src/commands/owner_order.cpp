/*
 * Calls load_owner_key afresh for every order and keeps no key between calls; a failed load
 * returns before anything is signed.
 */
#include "src/commands/owner_order.h"

#include "protocol/crypto/owner_signature.h"
#include "src/state/owner_key.h"

namespace app {

protocol::Result<std::string> sign_owner_order(const DataDir& dir,
                                               std::span<const std::uint8_t> payload) {
  protocol::Result<protocol::OwnerKey> key = load_owner_key(dir);
  if (!key) return key.failure();
  return protocol::sign_as_owner(*key, payload);
}

}  // namespace app
