/*
 * Checks Ed25519 key derivation, signing and verification against published vectors, then fixes
 * the exact border between accepted and refused input. The first three tests draw on one table of
 * vectors, and the refusal tests alter a valid signature or key so that only the altered part can
 * cause the refusal. The last test brings its own points and pins the verifier's treatment of
 * small-order and non-canonical encodings, where Ed25519 implementations differ.
 */
#include "protocol/crypto/ed25519.h"

#include <gtest/gtest.h>

#include "test_hex.h"

namespace protocol {
namespace {

using test::hex;

struct Rfc8032Case {
  const char* secret;
  const char* public_key;
  const char* message;
  const char* signature;
};

// RFC 8032 section 7.1, tests 1 to 3.
const Rfc8032Case kRfc8032[] = {
    {"9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60",
     "d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a", "",
     "e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e065224901555fb8821590a33bacc61e39701cf9b46bd25bf5f0595bbe24"
     "655141438e7a100b"},
    {"4ccd089b28ff96da9db6c346ec114e0f5b8a319f35aba624da8cf6ed4fb8a6fb",
     "3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af4660c", "72",
     "92a009a9f0d4cab8720e820b5f642540a2b27b5416503f8fb3762223ebdb69da085ac1e43e15996e458f3613d0f11d8c387b2eaeb4302aee"
     "b00d291612bb0c00"},
    {"c5aa8df43f9f837bedb7442f31dcb7b166d38535076f094b85ce3a2e0b4458f7",
     "fc51cd8e6218a1a38da47ed00230f0580816ed13ba3303ac5deb911548908025", "af82",
     "6291d657deec24024827e69c3abe01a30ce548a284743a445e3680d7db5ac3ac18ff9b538d16f290ae67f760984dc6594a7c15e9716ed28d"
     "c027beceea1ec40a"},
};

TEST(Ed25519, SignsAndVerifiesRfc8032Vectors) {
  for (const Rfc8032Case& c : kRfc8032) {
    auto secret = test::secret<32>(c.secret);
    EXPECT_EQ(to_hex(ed25519_public_key(secret)), c.public_key);
    EXPECT_EQ(to_hex(ed25519_sign(secret, hex(c.message))), c.signature);
    EXPECT_TRUE(ed25519_verify(hex(c.public_key), hex(c.message), hex(c.signature))) << c.message;
    // An added zero byte makes a different message even for the first vector, whose message is
    // empty.
    Bytes other = hex(c.message);
    other.push_back(0);
    EXPECT_FALSE(ed25519_verify(hex(c.public_key), other, hex(c.signature)));
  }
}

TEST(Ed25519, RejectsWrongLengths) {
  const Rfc8032Case& c = kRfc8032[1];
  Bytes key = hex(c.public_key), sig = hex(c.signature), msg = hex(c.message);
  EXPECT_FALSE(ed25519_verify(Bytes(key.begin(), key.end() - 1), msg, sig));
  // The first 32 bytes are still the valid key, so a verifier that read only that prefix would
  // wrongly accept. The long signature below works the same way.
  Bytes long_key = key;
  long_key.push_back(0);
  EXPECT_FALSE(ed25519_verify(long_key, msg, sig));
  EXPECT_FALSE(ed25519_verify(key, msg, Bytes(sig.begin(), sig.end() - 1)));
  Bytes long_sig = sig;
  long_sig.push_back(0);
  EXPECT_FALSE(ed25519_verify(key, msg, long_sig));
}

TEST(Ed25519, RejectsNonCanonicalS) {
  // S + L encodes the same scalar but is not below the group order.
  const Rfc8032Case& c = kRfc8032[0];
  Bytes sig = hex(c.signature);
  Bytes order = hex("edd3f55c1a631258d69cf7a2def9de1400000000000000000000000000000010");  // L, little-endian
  // Adds L to S in place, byte by byte from the least significant end; S is the second half of the
  // signature. The first step is 5f + ed = 14c, which stores 4c and carries 1; the next is b8 + d3
  // + 1 = 18c. The top byte ends as 0b + 10 = 1b, so the sum fits in 32 bytes and its top three
  // bits stay clear. A check of those bits alone would therefore miss it; S has to be compared
  // with L.
  unsigned carry = 0;
  for (int i = 0; i < 32; ++i) {
    unsigned sum = sig[32 + i] + order[i] + carry;
    sig[32 + i] = static_cast<std::uint8_t>(sum);
    carry = sum >> 8;
  }
  EXPECT_FALSE(ed25519_verify(hex(c.public_key), hex(c.message), sig));
}

// Keys and R of small order are accepted (no strict checks), while encodings that
// RFC 8032 decoding refuses are not: R must equal the canonical encoding of R'.
TEST(Ed25519, FollowsThePlainNonStrictRules) {
  // Points are encoded as y in little-endian order with the sign of x in the top bit. The identity
  // is x = 0, y = 1, and the two variants below decode to the same point only if the decoder is
  // lax.
  const std::string identity = "0100000000000000000000000000000000000000000000000000000000000000";
  const std::string identity_non_canonical = "eeffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f";  // y = p+1
  const std::string identity_negative_zero = "0100000000000000000000000000000000000000000000000000000000000080";
  const std::string zero_s = std::string(64, '0');
  struct Case {
    const char* name;
    std::string key, message, r, s;
    bool valid;
  };
  // With S = 0 the verifier computes R' = -[k]A, where k is a hash over R, the key and the
  // message. For the identity key that is the identity whatever k is, so the first case holds for
  // any message. For a key of order 8 it depends on k mod 8, which is why changing only the
  // message turns the second case into the failing third.
  const Case cases[] = {
      {"identity key, identity R, S 0", identity, "616263", identity, zero_s, true},
      {"order-8 key and small-order R", "c7176a703d4dd84fba3c0b760d10670f2a2053fa2c39ccc64ec7fd7792ac037a",
       "736d616c6c206f726465722030", "26e8958fc2b227b045c3f489f2ef98f0d5dfac05d3c63339b13802886d53fc05", zero_s, true},
      {"the same with another message", "c7176a703d4dd84fba3c0b760d10670f2a2053fa2c39ccc64ec7fd7792ac037a",
       "736d616c6c206f726465722031", "26e8958fc2b227b045c3f489f2ef98f0d5dfac05d3c63339b13802886d53fc05", zero_s,
       false},
      // A = aB + T with T of order 8: without the cofactor, [k]T must vanish (8 | k).
      {"mixed-order key, 8 divides k", "11cafa6189fadaeb44521804c87f0e5cbc49236185e67e41742c3dbcfc553d92",
       "6d697865642031", "ef3be12628ef900ee58b259c4b411fe028d3c3334b9b3c7f75934ef612094f80",
       "18b22ade4f8ce5a11aa287f5ef4b31e98422aa3e9a39dfbac681470127687e09", true},
      {"mixed-order key, 8 does not divide k", "11cafa6189fadaeb44521804c87f0e5cbc49236185e67e41742c3dbcfc553d92",
       "6d697865642030", "ef3be12628ef900ee58b259c4b411fe028d3c3334b9b3c7f75934ef612094f80",
       "63e65052512595bf1c3ec9298a2189297aae1cb4ff351de4da8775369251290d", false},
      {"R with y = p+1", identity, "616263", identity_non_canonical, zero_s, false},
      {"R with x = 0 and the sign bit", identity, "616263", identity_negative_zero, zero_s, false},
      {"key with y = p+1", identity_non_canonical, "616263", identity, zero_s, false},
      {"key with x = 0 and the sign bit", identity_negative_zero, "616263", identity, zero_s, false},
      {"key that is no curve point", "0200000000000000000000000000000000000000000000000000000000000000", "616263",
       identity, zero_s, false},
  };
  for (const Case& c : cases) {
    // R and S are joined as hex text, 64 digits each, to form the 64-byte signature.
    EXPECT_EQ(ed25519_verify(hex(c.key), hex(c.message), hex(c.r + c.s)), c.valid) << c.name;
  }
}

}  // namespace
}  // namespace protocol
