// ML-DSA-65 (FIPS 204) in its pure form with the empty context string, over the
// PQClean reference code. Verification serves the head check; key generation and
// signing serve the stand-in Core and tests. Pure functions; any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "protocol/bytes.h"
#include "protocol/crypto/secret.h"

struct mldsa65_prepared_key;

namespace protocol {

inline constexpr std::size_t kMlDsa65PublicKeySize = 1952;
inline constexpr std::size_t kMlDsa65SecretKeySize = 4032;
inline constexpr std::size_t kMlDsa65SignatureSize = 3309;

struct MlDsa65KeyPair {
  Bytes public_key;  // 1952 bytes
  Bytes secret_key;  // 4032 bytes
};

// A fresh key pair, or the one FIPS 204 KeyGen derives from the 32-byte seed xi.
MlDsa65KeyPair ml_dsa_65_keygen();
MlDsa65KeyPair ml_dsa_65_keygen(const Secret<32>& seed);

// Hedged signing (fresh randomness), or the deterministic variant (rnd all zero).
// A secret key that is not 4032 bytes gives an empty signature.
Bytes ml_dsa_65_sign(std::span<const std::uint8_t> secret_key, std::span<const std::uint8_t> message);
Bytes ml_dsa_65_sign_deterministic(std::span<const std::uint8_t> secret_key, std::span<const std::uint8_t> message);

// False for a key that is not 1952 bytes, a signature that is not 3309 bytes or
// does not decode (malformed hint), or a signature that does not verify.
bool ml_dsa_65_verify(std::span<const std::uint8_t> public_key, std::span<const std::uint8_t> message,
                      std::span<const std::uint8_t> signature);

// A public key unpacked once for verifying many signatures (about 37 KB: its hash,
// the expanded matrix and t1 in NTT form). Read-only, so any number of threads may
// verify with one at once.
using MlDsa65PreparedKey = std::shared_ptr<const mldsa65_prepared_key>;

// None for a key that is not 1952 bytes.
MlDsa65PreparedKey ml_dsa_65_prepare(std::span<const std::uint8_t> public_key);

// The verdict of ml_dsa_65_verify with the key that `key` was prepared from.
bool ml_dsa_65_verify(const mldsa65_prepared_key& key, std::span<const std::uint8_t> message,
                      std::span<const std::uint8_t> signature);

}  // namespace protocol
