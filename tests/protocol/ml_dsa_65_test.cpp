/*
 * Exercises ML-DSA-65 key generation, both ways of signing, and verification. Fixed seeds give
 * repeatable key pairs, which lets the first test compare digests of whole keys and signatures;
 * unseeded generation supplies unrelated pairs. The other tests sign once, then alter a single
 * input to verification and expect it to return false.
 */
#include "protocol/ml_dsa_65.h"

#include <gtest/gtest.h>

#include "protocol/sha256.h"
#include "test_hex.h"

extern "C" {
#include "api.h"
}

namespace protocol {
namespace {

const Bytes kMessage = to_bytes("brannic test message");

// Repeats one byte 32 times, so seed_of(0x2a) is the xi named in the first test and yields the
// same pair on each run.
Secret<32> seed_of(std::uint8_t byte) {
  Secret<32> seed;
  seed.bytes.fill(byte);
  return seed;
}

TEST(MlDsa65, SeededKeysAndDeterministicSignaturesMatchFips204) {
  // Digests of the FIPS 204 key pair for xi = 2a..2a and of its deterministic
  // signature (rnd all zero), as an independent implementation computes them.
  MlDsa65KeyPair pair = ml_dsa_65_keygen(seed_of(0x2a));
  EXPECT_EQ(to_hex(sha256(pair.public_key)), "b7acce2ddb11f8cc1aa46e2bafac6eacfa2b732ef192bd636ad8d3a56d649c66");
  EXPECT_EQ(to_hex(sha256(pair.secret_key)), "35182e76eb41675c6246bc7e86e82d0d993097e5b5c90968d741cd5fe47e7349");
  Bytes signature = ml_dsa_65_sign_deterministic(pair.secret_key, kMessage);
  EXPECT_EQ(to_hex(sha256(signature)), "3c7b02503d698c52a6a7824227d51c874009088e39e6e9a5779b9e17f98a52b5");
  EXPECT_TRUE(ml_dsa_65_verify(pair.public_key, kMessage, signature));
}

TEST(MlDsa65, HedgedSignaturesVerifyOverTheirMessageOnly) {
  MlDsa65KeyPair pair = ml_dsa_65_keygen();
  Bytes signature = ml_dsa_65_sign(pair.secret_key, kMessage);
  ASSERT_EQ(signature.size(), kMlDsa65SignatureSize);
  // Hedged signing mixes in fresh randomness, so the same key and message must give different
  // bytes the second time.
  EXPECT_NE(signature, ml_dsa_65_sign(pair.secret_key, kMessage));
  EXPECT_TRUE(ml_dsa_65_verify(pair.public_key, kMessage, signature));
  // Only the last letter differs, "e" against "f".
  EXPECT_FALSE(ml_dsa_65_verify(pair.public_key, to_bytes("brannic test messagf"), signature));
  EXPECT_FALSE(ml_dsa_65_verify(ml_dsa_65_keygen().public_key, kMessage, signature));
}

TEST(MlDsa65, RejectsWrongLengthsAndMalformedHints) {
  MlDsa65KeyPair pair = ml_dsa_65_keygen(seed_of(7));
  Bytes signature = ml_dsa_65_sign(pair.secret_key, kMessage);
  // One byte short or long is enough: lengths are exact, not minimums or maximums.
  Bytes short_key(pair.public_key.begin(), pair.public_key.end() - 1);
  EXPECT_FALSE(ml_dsa_65_verify(short_key, kMessage, signature));
  Bytes short_sig(signature.begin(), signature.end() - 1);
  EXPECT_FALSE(ml_dsa_65_verify(pair.public_key, kMessage, short_sig));
  Bytes long_sig = signature;
  long_sig.push_back(0);
  EXPECT_FALSE(ml_dsa_65_verify(pair.public_key, kMessage, long_sig));

  // The hint ends with K cumulative counts that may not exceed omega (55).
  Bytes bad_hint = signature;
  // The last byte is the last of those counts, so 56 is one past the limit.
  bad_hint.back() = 56;
  EXPECT_FALSE(ml_dsa_65_verify(pair.public_key, kMessage, bad_hint));
}

TEST(MlDsa65, SignatureWithAContextDoesNotVerify) {
  MlDsa65KeyPair pair = ml_dsa_65_keygen(seed_of(9));
  Bytes signature(kMlDsa65SignatureSize);
  std::size_t length = 0;
  const std::uint8_t context[] = {'c', 't', 'x'};
  // FIPS 204 mixes the context into what is signed, so this signature holds only together with
  // "ctx". The wrapper's verify takes no context and has to refuse it.
  ASSERT_EQ(PQCLEAN_MLDSA65_CLEAN_crypto_sign_signature_ctx(signature.data(), &length, kMessage.data(),
                                                            kMessage.size(), context, sizeof context,
                                                            pair.secret_key.data()),
            0);
  EXPECT_FALSE(ml_dsa_65_verify(pair.public_key, kMessage, signature));
  // Shows that the signature itself is good, so the refusal above comes from the context alone.
  // Zero means success here.
  EXPECT_EQ(PQCLEAN_MLDSA65_CLEAN_crypto_sign_verify_ctx(signature.data(), length, kMessage.data(), kMessage.size(),
                                                         context, sizeof context, pair.public_key.data()),
            0);
}

}  // namespace
}  // namespace protocol
