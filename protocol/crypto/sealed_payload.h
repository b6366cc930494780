// Sealed record payloads: ephemeral-static X25519, HKDF-SHA-256 bound to both
// public keys, XChaCha20-Poly1305 with the ephemeral key as associated data.
// Blob: ephemeral public key (32) · nonce (24) · ciphertext and tag (at least 16).
// Working copies of secrets are wiped before return. Pure functions; any thread.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <variant>

#include "protocol/bytes.h"
#include "protocol/crypto/secret.h"
#include "protocol/result.h"

namespace protocol {

// Malformed: shorter than 56 bytes, or an ephemeral key of small order (all-zero
// shared secret). Undecryptable: no ciphertext and tag, or the tag does not verify.
enum class SealError { Malformed, Undecryptable };

// The plaintext, or why the blob does not open.
std::variant<Bytes, SealError> open_sealed(const Secret<32>& epoch_secret, std::span<const std::uint8_t> blob);

// The payload key: HKDF-SHA-256, salt = ephemeral public · own public, the shared
// secret as input keying material, info "brannic.seal.v1", 32 bytes.
Secret<32> seal_key(const Secret<32>& shared_secret, std::span<const std::uint8_t, 32> ephemeral_public,
                    std::span<const std::uint8_t, 32> own_public);

// Seals `plaintext` to an epoch public key (the stand-in Core's side and tests),
// with the given ephemeral secret and nonce, or fresh random ones. Fails with
// "bad epoch public key" when the key is of small order.
Result<Bytes> seal(std::span<const std::uint8_t, 32> epoch_public, const Secret<32>& ephemeral_secret,
                   std::span<const std::uint8_t, 24> nonce, std::span<const std::uint8_t> plaintext);
Result<Bytes> seal(std::span<const std::uint8_t, 32> epoch_public, std::span<const std::uint8_t> plaintext);

}  // namespace protocol
