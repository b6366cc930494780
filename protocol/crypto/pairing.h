// Pairing values: the hash of the Core's head keys, the transcript the owner
// signs, the six-digit confirmation code and the epoch public key handed to the
// Core. Pure functions; any thread.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>

#include "protocol/bytes.h"
#include "protocol/crypto/secret.h"
#include "protocol/crypto/sha256.h"
#include "protocol/wire/core_public.h"

namespace protocol {

// SHA-256 of "brannic.head-keys.v1" · len(ed25519) · ed25519 · len(ml_dsa_65) · ml_dsa_65.
Digest head_keys_hash(const CorePublic& keys);

// "brannic.pair.v2" · nonce · Core id · head keys hash · device public key.
Bytes pair_transcript(std::span<const std::uint8_t> nonce, std::span<const std::uint8_t> core_id,
                      const CorePublic& keys, std::span<const std::uint8_t> device_public_key);

// The first four bytes of SHA-256("brannic.confirm.v2" · Core id · head keys hash ·
// owner public key) as a big-endian number modulo 1,000,000, in six digits.
std::string derive_confirmation_code(std::span<const std::uint8_t> core_id, const CorePublic& keys,
                                     std::span<const std::uint8_t> owner_public_key);

// The code of a confirmation digest (its first four bytes).
std::string confirmation_code_of(const Digest& digest);

// X25519 of the (clamped) epoch secret and the base point 9.
std::array<std::uint8_t, 32> epoch_public_key(const Secret<32>& epoch_secret);

}  // namespace protocol
