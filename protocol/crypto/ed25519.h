// Ed25519 (RFC 8032). Verification is the plain, cofactorless check: S must be
// below the group order and [S]B - [k]A must encode to R byte for byte; keys and
// R of small order are not rejected. Signing serves the stand-in Core and tests.
// Pure functions; any thread.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "protocol/bytes.h"
#include "protocol/crypto/secret.h"

namespace protocol {

// A raw 32-byte Ed25519 public key: how a Core is pinned and named by its id, and how
// a device or a host presents itself.
using Ed25519Key = std::array<std::uint8_t, 32>;

// False for a key that is not 32 bytes or no curve point, a signature that is not
// 64 bytes, or a signature that does not verify.
bool ed25519_verify(std::span<const std::uint8_t> public_key, std::span<const std::uint8_t> message,
                    std::span<const std::uint8_t> signature);

// The public key and signatures of a 32-byte private key (the RFC 8032 seed).
Ed25519Key ed25519_public_key(const Secret<32>& private_key);
std::array<std::uint8_t, 64> ed25519_sign(const Secret<32>& private_key, std::span<const std::uint8_t> message);

}  // namespace protocol
