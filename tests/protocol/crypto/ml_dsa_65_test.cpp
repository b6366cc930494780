/*
 * Checks the ML-DSA-65 wrapper: seeded keys and deterministic signatures against fixed digests,
 * hedged signing, and refusal of wrong lengths, malformed hints and signatures made with a
 * context. PQClean is called directly where the wrapper offers no way to build the input. The last
 * two tests cover prepared keys, which have to give the same verdicts as the packed key they were
 * made from.
 */
#include "protocol/crypto/ml_dsa_65.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "protocol/crypto/sha256.h"
#include "test_hex.h"

extern "C" {
#include "api.h"
}

namespace protocol {
namespace {

const Bytes kMessage = to_bytes("brannic test message");

// Fills all 32 bytes with one value, which gives each test a repeatable key pair.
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
  // Needs the deterministic variant, because a hedged signature would have a different digest on
  // each run.
  Bytes signature = ml_dsa_65_sign_deterministic(pair.secret_key, kMessage);
  EXPECT_EQ(to_hex(sha256(signature)), "3c7b02503d698c52a6a7824227d51c874009088e39e6e9a5779b9e17f98a52b5");
  EXPECT_TRUE(ml_dsa_65_verify(pair.public_key, kMessage, signature));
}

TEST(MlDsa65, HedgedSignaturesVerifyOverTheirMessageOnly) {
  MlDsa65KeyPair pair = ml_dsa_65_keygen();
  Bytes signature = ml_dsa_65_sign(pair.secret_key, kMessage);
  ASSERT_EQ(signature.size(), kMlDsa65SignatureSize);
  // Hedged signing mixes in fresh randomness, so signing the same message twice must give
  // different bytes.
  EXPECT_NE(signature, ml_dsa_65_sign(pair.secret_key, kMessage));
  EXPECT_TRUE(ml_dsa_65_verify(pair.public_key, kMessage, signature));
  // Same length as kMessage, with only the last letter changed.
  EXPECT_FALSE(ml_dsa_65_verify(pair.public_key, to_bytes("brannic test messagf"), signature));
  EXPECT_FALSE(ml_dsa_65_verify(ml_dsa_65_keygen().public_key, kMessage, signature));
}

TEST(MlDsa65, RejectsWrongLengthsAndMalformedHints) {
  MlDsa65KeyPair pair = ml_dsa_65_keygen(seed_of(7));
  Bytes signature = ml_dsa_65_sign(pair.secret_key, kMessage);
  Bytes short_key(pair.public_key.begin(), pair.public_key.end() - 1);
  EXPECT_FALSE(ml_dsa_65_verify(short_key, kMessage, signature));
  Bytes short_sig(signature.begin(), signature.end() - 1);
  EXPECT_FALSE(ml_dsa_65_verify(pair.public_key, kMessage, short_sig));
  Bytes long_sig = signature;
  long_sig.push_back(0);
  EXPECT_FALSE(ml_dsa_65_verify(pair.public_key, kMessage, long_sig));

  // The hint ends with K cumulative counts that may not exceed omega (55).
  Bytes bad_hint = signature;
  // 56 is the first value past the limit, and the signature keeps its correct length.
  bad_hint.back() = 56;
  EXPECT_FALSE(ml_dsa_65_verify(pair.public_key, kMessage, bad_hint));
}

TEST(MlDsa65, SignatureWithAContextDoesNotVerify) {
  MlDsa65KeyPair pair = ml_dsa_65_keygen(seed_of(9));
  Bytes signature(kMlDsa65SignatureSize);
  std::size_t length = 0;
  const std::uint8_t context[] = {'c', 't', 'x'};
  ASSERT_EQ(PQCLEAN_MLDSA65_CLEAN_crypto_sign_signature_ctx(signature.data(), &length, kMessage.data(),
                                                            kMessage.size(), context, sizeof context,
                                                            pair.secret_key.data()),
            0);
  EXPECT_FALSE(ml_dsa_65_verify(pair.public_key, kMessage, signature));
  // The counterpart of the refusal above: with the context supplied the signature is valid, so the
  // missing context was the only thing wrong.
  EXPECT_EQ(PQCLEAN_MLDSA65_CLEAN_crypto_sign_verify_ctx(signature.data(), length, kMessage.data(), kMessage.size(),
                                                         context, sizeof context, pair.public_key.data()),
            0);
}

// A prepared key must give PQClean's verdict on every input: valid signatures,
// signatures, messages and keys with one bit flipped (the flips land in the
// challenge, z and the hint alike) and signatures of random bytes.
TEST(MlDsa65, PreparedKeyGivesTheVerdictOfThePackedKey) {
  // The fixed seed repeats the messages and the choice of flipped bits, but the signatures are
  // hedged and differ between runs. A failing trial may therefore not recur exactly.
  std::mt19937 random(20261216);
  auto byte = [&] { return static_cast<std::uint8_t>(random()); };
  std::vector<MlDsa65KeyPair> pairs;
  for (std::uint8_t seed = 1; seed <= 3; ++seed) pairs.push_back(ml_dsa_65_keygen(seed_of(seed)));

  int accepted = 0, refused = 0;
  for (int trial = 0; trial < 150; ++trial) {
    // Pairs cycle by 3 and alterations by 5, so every combination occurs once in 15 trials and ten
    // times in 150.
    const MlDsa65KeyPair& pair = pairs[trial % pairs.size()];
    Bytes message(random() % 200);
    for (auto& b : message) b = byte();
    Bytes signature = ml_dsa_65_sign(pair.secret_key, message);
    Bytes key = pair.public_key;
    // Flips one random bit. The buffer must not be empty, since its size is the divisor; hence the
    // guard for messages in case 2, where an empty message stays unaltered and its signature
    // valid.
    auto flip = [&](Bytes& bytes) { bytes[random() % bytes.size()] ^= static_cast<std::uint8_t>(1u << (random() % 8)); };
    switch (trial % 5) {
      case 0: break;
      case 1: flip(signature); break;
      case 2: if (!message.empty()) flip(message); break;
      case 3: flip(key); break;
      case 4: for (auto& b : signature) b = byte(); break;
    }
    MlDsa65PreparedKey prepared = ml_dsa_65_prepare(key);
    // A flipped bit leaves the key's length intact, so preparing it must still succeed; the
    // difference may only show in the verdict.
    ASSERT_TRUE(prepared);
    const bool packed = ml_dsa_65_verify(key, message, signature);
    EXPECT_EQ(ml_dsa_65_verify(*prepared, message, signature), packed) << "trial " << trial;
    (packed ? accepted : refused)++;
  }
  // Each alteration gets 30 trials, so about 30 acceptances and 120 refusals are expected. The
  // bounds keep the comparison from passing when both verifiers give one answer to everything.
  EXPECT_GE(accepted, 25);
  EXPECT_GE(refused, 100);
}

TEST(MlDsa65, PreparedKeyRefusesWrongLengths) {
  MlDsa65KeyPair pair = ml_dsa_65_keygen(seed_of(7));
  // Preparation reports a wrong length through a result that tests false, so callers must check it
  // before dereferencing.
  EXPECT_FALSE(ml_dsa_65_prepare(Bytes(pair.public_key.begin(), pair.public_key.end() - 1)));
  Bytes long_key = pair.public_key;
  long_key.push_back(0);
  EXPECT_FALSE(ml_dsa_65_prepare(long_key));

  MlDsa65PreparedKey prepared = ml_dsa_65_prepare(pair.public_key);
  ASSERT_TRUE(prepared);
  Bytes signature = ml_dsa_65_sign(pair.secret_key, kMessage);
  EXPECT_TRUE(ml_dsa_65_verify(*prepared, kMessage, signature));
  // The key's length was settled during preparation, but the signature's length still has to be
  // checked on each call.
  EXPECT_FALSE(ml_dsa_65_verify(*prepared, kMessage, Bytes(signature.begin(), signature.end() - 1)));
  signature.push_back(0);
  EXPECT_FALSE(ml_dsa_65_verify(*prepared, kMessage, signature));
}

}  // namespace
}  // namespace protocol
