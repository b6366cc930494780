/*
 * Wraps the PQClean C functions in calls that take spans and check key sizes. Key generation and
 * signing each have a random and a fixed form, which differ only in whether 32 bytes are handed to
 * the thread's randomness source before the C call. Verification takes either the packed key or
 * one prepared once and shared.
 */
#include "protocol/crypto/ml_dsa_65.h"

#include <sodium.h>

#include <array>
#include <new>

#include "protocol/crypto/sodium_init.h"

extern "C" {
#include "api.h"
#include "protocol/crypto/mldsa65_prepared.h"
#include "protocol/crypto/mldsa65_randombytes.h"
}

namespace protocol {
namespace {

// Buffers are sized with this project's constants but filled by PQClean according to its own, so a
// mismatch must stop the build.
static_assert(PQCLEAN_MLDSA65_CLEAN_CRYPTO_PUBLICKEYBYTES == kMlDsa65PublicKeySize);
static_assert(PQCLEAN_MLDSA65_CLEAN_CRYPTO_SECRETKEYBYTES == kMlDsa65SecretKeySize);
static_assert(PQCLEAN_MLDSA65_CLEAN_CRYPTO_BYTES == kMlDsa65SignatureSize);

MlDsa65KeyPair keygen_with(const std::uint8_t* seed) {
  init_sodium();
  MlDsa65KeyPair pair{Bytes(kMlDsa65PublicKeySize), Bytes(kMlDsa65SecretKeySize)};
  // The source keeps the pointer, not a copy, so the seed must stay alive until the key pair is
  // made.
  if (seed != nullptr) mldsa65_use_fixed_randomness(seed, 32);
  PQCLEAN_MLDSA65_CLEAN_crypto_sign_keypair(pair.public_key.data(), pair.secret_key.data());
  // Ends the override for this thread; otherwise unused fixed bytes could feed a later draw that
  // should be random. It changes nothing when no seed was given.
  mldsa65_use_fixed_randomness(nullptr, 0);
  return pair;
}

Bytes sign_with(std::span<const std::uint8_t> secret_key, std::span<const std::uint8_t> message,
                const std::uint8_t* rnd) {
  // The C function gets a bare pointer without a length and would read past a shorter key.
  if (secret_key.size() != kMlDsa65SecretKeySize) return {};
  init_sodium();
  Bytes signature(kMlDsa65SignatureSize);
  std::size_t length = 0;
  if (rnd != nullptr) mldsa65_use_fixed_randomness(rnd, 32);
  PQCLEAN_MLDSA65_CLEAN_crypto_sign_signature(signature.data(), &length, message.data(), message.size(),
                                              secret_key.data());
  mldsa65_use_fixed_randomness(nullptr, 0);
  signature.resize(length);
  return signature;
}

}  // namespace

MlDsa65KeyPair ml_dsa_65_keygen() { return keygen_with(nullptr); }

MlDsa65KeyPair ml_dsa_65_keygen(const Secret<32>& seed) { return keygen_with(seed.data()); }

Bytes ml_dsa_65_sign(std::span<const std::uint8_t> secret_key, std::span<const std::uint8_t> message) {
  return sign_with(secret_key, message, nullptr);
}

Bytes ml_dsa_65_sign_deterministic(std::span<const std::uint8_t> secret_key, std::span<const std::uint8_t> message) {
  // A non-null pointer is what selects the fixed path in sign_with; null would mean fresh
  // randomness.
  static constexpr std::array<std::uint8_t, 32> kZeroRnd{};
  return sign_with(secret_key, message, kZeroRnd.data());
}

// PQClean's verify is FIPS 204 ML-DSA.Verify: mu = SHAKE256(tr || 0x00 || ctxlen || ctx || M)
// with the pure-mode byte 0x00 and here the empty context; it rejects a signature of
// another length and one whose hint does not decode.
bool ml_dsa_65_verify(std::span<const std::uint8_t> public_key, std::span<const std::uint8_t> message,
                      std::span<const std::uint8_t> signature) {
  // The key's length has to be tested here, since the C call is told only the signature's.
  if (public_key.size() != kMlDsa65PublicKeySize || signature.size() != kMlDsa65SignatureSize) return false;
  return PQCLEAN_MLDSA65_CLEAN_crypto_sign_verify(signature.data(), signature.size(), message.data(), message.size(),
                                                  public_key.data()) == 0;
}

MlDsa65PreparedKey ml_dsa_65_prepare(std::span<const std::uint8_t> public_key) {
  if (public_key.size() != kMlDsa65PublicKeySize) return nullptr;
  mldsa65_prepared_key* key = mldsa65_prepare_key(public_key.data());
  // Null already means a key of the wrong length, so running out of memory is thrown to keep the
  // two apart.
  if (key == nullptr) throw std::bad_alloc();
  // The key was allocated with malloc in C, so it needs this deleter rather than delete.
  return MlDsa65PreparedKey(key, mldsa65_release_key);
}

bool ml_dsa_65_verify(const mldsa65_prepared_key& key, std::span<const std::uint8_t> message,
                      std::span<const std::uint8_t> signature) {
  // The C function tests the signature length itself and returns 0 only for a valid signature.
  return mldsa65_verify_prepared(signature.data(), signature.size(), message.data(), message.size(), &key) == 0;
}

}  // namespace protocol
