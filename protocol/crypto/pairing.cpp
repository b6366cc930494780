/*
 * Hashes the Core's two public keys into one digest and works that digest into both the pairing
 * transcript and the confirmation code, so both depend on either key. derive_confirmation_code
 * hashes its inputs and leaves the shortening to confirmation_code_of. epoch_public_key stands
 * apart and shares nothing with them.
 */
#include "protocol/crypto/pairing.h"

#include <sodium.h>

#include <cstdio>

#include "protocol/crypto/byte_writer.h"
#include "protocol/crypto/sodium_init.h"

namespace protocol {

Digest head_keys_hash(const CorePublic& keys) {
  Bytes lengths;
  append_u64_be(lengths, keys.ed25519.size());
  append_u64_be(lengths, keys.ml_dsa_65.size());
  // Each 8-byte length goes in before its key, so shifting bytes from one key to the other gives a
  // different digest.
  return Sha256()
      .update("brannic.head-keys.v1")
      .update(std::span(lengths).first(8))
      .update(keys.ed25519)
      .update(std::span(lengths).last(8))
      .update(keys.ml_dsa_65)
      .finish();
}

Bytes pair_transcript(std::span<const std::uint8_t> nonce, std::span<const std::uint8_t> core_id,
                      const CorePublic& keys, std::span<const std::uint8_t> device_public_key) {
  Bytes out = to_bytes("brannic.pair.v2");
  append_bytes(out, nonce);
  append_bytes(out, core_id);
  append_bytes(out, head_keys_hash(keys));
  append_bytes(out, device_public_key);
  return out;
}

std::string confirmation_code_of(const Digest& digest) {
  // Widening first matters: digest[0] << 24 in a 32-bit int would overflow for bytes from 0x80. A
  // digest starting 00 0f 42 41 gives 1000001, hence the code 000001.
  std::uint32_t number = (std::uint32_t{digest[0]} << 24) | (std::uint32_t{digest[1]} << 16) |
                         (std::uint32_t{digest[2]} << 8) | std::uint32_t{digest[3]};
  // Six digits and the terminating zero.
  char text[7];
  std::snprintf(text, sizeof text, "%06u", static_cast<unsigned>(number % 1000000));
  return text;
}

std::string derive_confirmation_code(std::span<const std::uint8_t> core_id, const CorePublic& keys,
                                     std::span<const std::uint8_t> owner_public_key) {
  return confirmation_code_of(Sha256()
                                  .update("brannic.confirm.v2")
                                  .update(core_id)
                                  .update(head_keys_hash(keys))
                                  .update(owner_public_key)
                                  .finish());
}

std::array<std::uint8_t, 32> epoch_public_key(const Secret<32>& epoch_secret) {
  init_sodium();
  Secret<32> working_copy = epoch_secret;
  std::array<std::uint8_t, 32> public_key;
  crypto_scalarmult_base(public_key.data(), working_copy.data());
  return public_key;
}

}  // namespace protocol
