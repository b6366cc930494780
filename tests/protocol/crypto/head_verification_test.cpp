/*
 * Checks that a signed head is accepted only when its Ed25519 and ML-DSA-65 signatures both hold
 * over the same message bytes. The tests take a correctly signed head, change one field, signature
 * or pinned key, and expect a refusal. Each verdict is obtained twice, with plain and with
 * prepared keys, so the two routes cannot drift apart unnoticed.
 */
#include "protocol/crypto/head_verification.h"

#include <gtest/gtest.h>

#include "protocol/crypto/byte_writer.h"
#include "protocol/crypto/ed25519.h"
#include "test_hex.h"

extern "C" {
#include "api.h"
}

namespace protocol {
namespace {

// One Core's head keys, made once: ML-DSA-65 key generation is the slow part.
struct CoreKeys {
  // Fixed seeds give the same key pairs on every run.
  Secret<32> ed25519_private = test::secret<32>("9d68b2611d09c6f951f6cec145ff2f35cd9047342d34e1508eb9f3485dc22c1f");
  MlDsa65KeyPair ml_dsa_65 = ml_dsa_65_keygen(test::secret<32>(std::string(64, '5')));
  // Returns a fresh copy, so a test may damage the keys without affecting the others.
  CorePublic pinned() const {
    auto ed = ed25519_public_key(ed25519_private);
    return CorePublic{Bytes(ed.begin(), ed.end()), ml_dsa_65.public_key};
  }
};

const CoreKeys& core() {
  // Built on the first call and shared by all tests in the process.
  static const CoreKeys keys;
  return keys;
}

SignedHead signed_head() {
  SignedHead head;
  head.first_seq = 3;
  head.seq = 9;
  head.timestamp_ms = 1700000000123;
  head.head.fill(0xab);
  head.merkle_root.fill(0xcd);
  // Signing comes last because the signatures cover the fields set above; a field changed
  // afterwards makes them stale.
  sign_head(head, core().ed25519_private, core().ml_dsa_65.secret_key);
  return head;
}

// Verifies with the keys as pinned and with the keys prepared for many heads;
// the two must agree.
bool verify(const SignedHead& head, const CorePublic& pinned) {
  const bool verdict = verify_signed_head(head, pinned);
  EXPECT_EQ(verify_signed_head(head, prepare_head_keys(pinned)), verdict);
  return verdict;
}

TEST(HeadVerification, MessageLayout) {
  SignedHead head = signed_head();
  // The expected bytes are assembled by hand, so a change of field order, width or byte order in
  // head_message shows up here.
  Bytes expected = to_bytes("brannic.head.v2");
  append_u64_be(expected, 3);
  append_u64_be(expected, 9);
  append_u64_be(expected, 1700000000123);
  append_bytes(expected, Bytes(32, 0xab));
  append_bytes(expected, Bytes(32, 0xcd));
  EXPECT_EQ(head_message(head), expected);
  // 15 bytes of prefix, then 3 * 8 for the numbers and 2 * 32 for the digests: 103 in all.
  EXPECT_EQ(head_message(head).size(), 15u + 88u);
}

TEST(HeadVerification, BothSignaturesOverEveryField) {
  const SignedHead good = signed_head();
  EXPECT_TRUE(verify(good, core().pinned()));
  // The entries are copies of the good head and are not signed again, so each one carries
  // signatures over the old field values.
  std::vector<std::pair<const char*, SignedHead>> changed(5, {"", good});
  changed[0] = {"first_seq", good};
  changed[0].second.first_seq += 1;
  changed[1] = {"seq", good};
  changed[1].second.seq += 1;
  changed[2] = {"timestamp_ms", good};
  changed[2].second.timestamp_ms += 1;
  changed[3] = {"head", good};
  changed[3].second.head[31] ^= 1;
  changed[4] = {"merkle_root", good};
  changed[4].second.merkle_root[0] ^= 1;
  for (const auto& [field, head] : changed) EXPECT_FALSE(verify(head, core().pinned())) << field;
}

TEST(HeadVerification, EachSignatureMustHoldAndHaveItsLength) {
  const SignedHead good = signed_head();
  SignedHead other = good;
  other.seq += 1;
  // Gives well-formed signatures that are valid for seq 10 instead of 9. Moving just one of them
  // into the good head leaves the other signature valid, which proves that one alone is not
  // enough.
  sign_head(other, core().ed25519_private, core().ml_dsa_65.secret_key);

  struct Case {
    const char* name;
    SignedHead head;
  };
  std::vector<Case> cases;
  cases.push_back({"ML-DSA-65 signature over other bytes", good});
  cases.back().head.ml_dsa_65_sig = other.ml_dsa_65_sig;
  cases.push_back({"Ed25519 signature over other bytes", good});
  cases.back().head.ed25519_sig = other.ed25519_sig;
  cases.push_back({"Ed25519 signature of 63 bytes", good});
  cases.back().head.ed25519_sig.pop_back();
  cases.push_back({"ML-DSA-65 signature of 3308 bytes", good});
  cases.back().head.ml_dsa_65_sig.pop_back();
  cases.push_back({"ML-DSA-65 signature of 3310 bytes", good});
  cases.back().head.ml_dsa_65_sig.push_back(0);
  cases.push_back({"malformed hint", good});
  // The last byte is a cumulative hint count, which may be at most 55; the length stays correct,
  // so the refusal comes from the content.
  cases.back().head.ml_dsa_65_sig.back() = 0xff;
  for (const Case& c : cases) EXPECT_FALSE(verify(c.head, core().pinned())) << c.name;
}

TEST(HeadVerification, PinnedKeysOfTheWrongShapeInvalidateEveryHead) {
  const SignedHead good = signed_head();
  // Each entry starts from the correct keys and spoils one of them; the other still matches its
  // signature.
  std::vector<std::pair<const char*, CorePublic>> keys(5, {"", core().pinned()});
  keys[0].first = "Ed25519 key of 31 bytes";
  keys[0].second.ed25519.pop_back();
  keys[1].first = "Ed25519 key of 33 bytes";
  keys[1].second.ed25519.push_back(0);
  keys[2].first = "Ed25519 key that is no point";
  // Has the right length, so only decoding the point can refuse it.
  keys[2].second.ed25519 = test::hex("0200000000000000000000000000000000000000000000000000000000000000");
  keys[3].first = "ML-DSA-65 key of 1951 bytes";
  keys[3].second.ml_dsa_65.pop_back();
  keys[4].first = "another ML-DSA-65 key";
  // A well-formed key from an unseeded pair that did not sign the head.
  keys[4].second.ml_dsa_65 = ml_dsa_65_keygen().public_key;
  for (const auto& [name, pinned] : keys) EXPECT_FALSE(verify(good, pinned)) << name;
}

TEST(HeadVerification, MlDsaSignatureWithAContextIsInvalid) {
  SignedHead head = signed_head();
  Bytes message = head_message(head);
  std::size_t length = 0;
  const std::uint8_t context[] = {1};
  // Overwrites only the ML-DSA-65 signature, using the right key and message. The Ed25519
  // signature stays valid, so the context is the sole reason for the refusal.
  ASSERT_EQ(PQCLEAN_MLDSA65_CLEAN_crypto_sign_signature_ctx(head.ml_dsa_65_sig.data(), &length, message.data(),
                                                            message.size(), context, sizeof context,
                                                            core().ml_dsa_65.secret_key.data()),
            0);
  EXPECT_FALSE(verify(head, core().pinned()));
}

}  // namespace
}  // namespace protocol
