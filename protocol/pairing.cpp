/*
 * Computes the public key with libsodium, which clamps the scalar itself, so the secret is passed
 * unclamped.
 */
#include "protocol/pairing.h"

#include <sodium.h>

namespace protocol {

std::array<std::uint8_t, 32> epoch_public_key(const Secret<32>& epoch_secret) {
  Secret<32> working_copy = epoch_secret;
  std::array<std::uint8_t, 32> public_key;
  crypto_scalarmult_base(public_key.data(), working_copy.data());
  return public_key;
}

}  // namespace protocol
