/*
 * Checks sealing bytes to an X25519 public key and opening them again. A blob is the 32-byte
 * ephemeral public key, the 24-byte nonce, then the ciphertext with its 16-byte tag. Published
 * vectors first pin the libsodium primitives, which are then used to rebuild blobs without calling
 * seal. The other tests cut, alter or re-key blobs and tell Malformed apart from Undecryptable.
 */
#include "protocol/crypto/sealed_payload.h"

#include <gtest/gtest.h>
#include <sodium.h>

#include "protocol/crypto/byte_writer.h"
#include "protocol/crypto/hkdf.h"
#include "protocol/crypto/pairing.h"
#include "test_hex.h"

namespace protocol {
namespace {

using test::fixed;
using test::hex;

// RFC 7748 section 6.1: Alice seals to Bob.
const auto kAliceSecret = "7707424a079a42c75475c4f8a03391df5bd0a774af47a81c34a6d18b90bf13eb";
const auto kBobSecret = "5dafade0eaed6963904de9d7bc9a6208e7f665b912b9747ce6c2049c571ebee6";
const auto kBobPublic = "de9edb7d7b7dc1b4d35b61c2ece435373f8343c85b78674dadfc7e146f882b4f";
// This is also the nonce of the draft's vector, so the primitive test shares it.
const auto kNonce = "404142434445464748494a4b4c4d4e4f5051525354555657";

// Fixing the ephemeral secret and the nonce makes the blob the same on each run, so tests can
// compare it byte by byte. Real sealing must not repeat this pair for different plaintexts.
Bytes sealed_to_bob(std::span<const std::uint8_t> plaintext) {
  auto blob = seal(fixed<32>(kBobPublic), test::secret<32>(kAliceSecret), fixed<24>(kNonce), plaintext);
  EXPECT_TRUE(blob.ok());
  return blob.ok() ? *blob : Bytes{};
}

std::variant<Bytes, SealError> bob_opens(std::span<const std::uint8_t> blob) {
  return open_sealed(test::secret<32>(kBobSecret), blob);
}

TEST(SealedPayload, PrimitiveIsTheXChaCha20Poly1305OfTheDraft) {
  // draft-irtf-cfrg-xchacha section A.3.1.
  Bytes plaintext = to_bytes(
      "Ladies and Gentlemen of the class of '99: If I could offer you only one tip for the future, sunscreen would be "
      "it.");
  Bytes aad = hex("50515253c0c1c2c3c4c5c6c7");
  Bytes key = hex("808182838485868788898a8b8c8d8e8f909192939495969798999a9b9c9d9e9f");
  Bytes nonce = hex(kNonce);
  // The combined form of the cipher writes its 16-byte tag straight after the ciphertext.
  Bytes out(plaintext.size() + 16);
  crypto_aead_xchacha20poly1305_ietf_encrypt(out.data(), nullptr, plaintext.data(), plaintext.size(), aad.data(),
                                             aad.size(), nullptr, nonce.data(), key.data());
  EXPECT_EQ(to_hex(out),
            "bd6d179d3e83d43b9576579493c0e939572a1700252bfaccbed2902c21396cbb731c7f1b0b4aa6440bf3a82f4eda7e39ae64c6708c54"
            "c216cb96b72e1213b4522f8c9ba40db5d945b11b69b982c1bb9e3f3fac2bc369488f76b2383565d3fff921f9664c97637da9768812f6"
            "15c68b13b52ec0875924c1c7987947deafd8780acf49");
}

TEST(SealedPayload, X25519MatchesRfc7748) {
  EXPECT_EQ(to_hex(epoch_public_key(test::secret<32>(kAliceSecret))),
            "8520f0098930a754748b7ddcb43ef75a0dbf3a0d26381af4eba4a98eaa9b4e6a");
  EXPECT_EQ(to_hex(epoch_public_key(test::secret<32>(kBobSecret))), kBobPublic);
  // Section 5.2: the second vector's u has its top bit set, which must be ignored.
  std::array<std::uint8_t, 32> out;
  auto scalar = fixed<32>("4b66e9d4d1b4673c5ad22691957d6af5c11b6421e0ea01d42ca4169e7918ba0d");
  // The number is little-endian, so the top bit sits in the last byte: 93 must be read as 13.
  auto u = fixed<32>("e5210f12786811d3f4b7959d0538ae2c31dbe7106fc03c3efc4cd549c715a493");
  ASSERT_EQ(crypto_scalarmult(out.data(), scalar.data(), u.data()), 0);
  EXPECT_EQ(to_hex(out), "95cbde9476e8907d7aade45cb4b873f88b595a68799fa152e6f8f7647aac7957");
}

TEST(SealedPayload, SealedBlobHasItsLayoutAndOpens) {
  Bytes plaintext = to_bytes("{\"tool\":\"bash\"}");
  Bytes blob = sealed_to_bob(plaintext);
  // The header takes 32 + 24 = 56 bytes and the tag 16, so this 15-byte plaintext makes a blob of
  // 87 bytes.
  ASSERT_EQ(blob.size(), 56 + plaintext.size() + 16);
  EXPECT_EQ(to_hex(std::span(blob).first(32)), "8520f0098930a754748b7ddcb43ef75a0dbf3a0d26381af4eba4a98eaa9b4e6a");
  EXPECT_EQ(to_hex(std::span(blob).subspan(32, 24)), kNonce);
  auto opened = bob_opens(blob);
  ASSERT_TRUE(std::holds_alternative<Bytes>(opened));
  EXPECT_EQ(std::get<Bytes>(opened), plaintext);

  // The payload key is HKDF over the RFC 7748 shared secret with both public keys as salt.
  auto key = seal_key(test::secret<32>("4a5a2c0d4eaf78d3bb62920725a17ba97daac1fa1ee86fda5540968d09d91c47"),
                      fixed<32>("8520f0098930a754748b7ddcb43ef75a0dbf3a0d26381af4eba4a98eaa9b4e6a"), fixed<32>(kBobPublic));
  Bytes again(plaintext.size() + 16);
  // The blob's own first 32 bytes serve as associated data and the next 24 as the nonce. The
  // ephemeral key is sent in the clear, yet the tag covers it.
  crypto_aead_xchacha20poly1305_ietf_encrypt(again.data(), nullptr, plaintext.data(), plaintext.size(), blob.data(),
                                             32, nullptr, blob.data() + 32, key.data());
  EXPECT_EQ(to_hex(std::span(blob).subspan(56)), to_hex(again));
}

TEST(SealedPayload, LengthEdges) {
  Bytes empty = sealed_to_bob({});
  ASSERT_EQ(empty.size(), 72u);
  // With 55 bytes the header is incomplete, which is Malformed. From 56 on the header can be read,
  // so a missing or cut tag counts as Undecryptable. std::get throws if the other alternative is
  // held, which also fails the test.
  EXPECT_EQ(std::get<SealError>(bob_opens(std::span(empty).first(55))), SealError::Malformed);
  EXPECT_EQ(std::get<Bytes>(bob_opens(empty)), Bytes{});
  EXPECT_EQ(std::get<SealError>(bob_opens(std::span(empty).first(56))), SealError::Undecryptable);
  EXPECT_EQ(std::get<SealError>(bob_opens(std::span(empty).first(71))), SealError::Undecryptable);
}

TEST(SealedPayload, SmallOrderEphemeralKeyIsMalformed) {
  Bytes blob = sealed_to_bob(to_bytes("x"));
  // These encode 0, 1 and p-1, points of small order. X25519 gives an all-zero shared secret for
  // them whatever the private key is, so they must be refused before a payload key is derived.
  for (std::string_view point : {"0000000000000000000000000000000000000000000000000000000000000000",
                                 "0100000000000000000000000000000000000000000000000000000000000000",
                                 "ecffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f"}) {
    Bytes bad = blob;
    Bytes p = hex(point);
    std::copy(p.begin(), p.end(), bad.begin());
    EXPECT_EQ(std::get<SealError>(bob_opens(bad)), SealError::Malformed) << point;
  }
  // Sealing has the same rule for the recipient's key: 64 zero digits are the 32-byte point 0.
  EXPECT_FALSE(seal(fixed<32>(std::string(64, '0')), to_bytes("x")).ok());
}

TEST(SealedPayload, AnyChangedByteFailsToOpen) {
  Bytes blob = sealed_to_bob(to_bytes("payload"));
  for (std::size_t i = 0; i < blob.size(); ++i) {
    Bytes bad = blob;
    bad[i] ^= 0x01;
    auto opened = bob_opens(bad);
    ASSERT_TRUE(std::holds_alternative<SealError>(opened)) << "byte " << i;
    // A change in the first 32 bytes alters the ephemeral key, and there either error will do.
    // Later bytes leave that key intact, so the only thing left to fail is decryption.
    if (i >= 32) {
      EXPECT_EQ(std::get<SealError>(opened), SealError::Undecryptable) << "byte " << i;
    }
  }
}

TEST(SealedPayload, OtherKeyOrSwappedSaltDoesNotOpen) {
  Bytes blob = sealed_to_bob(to_bytes("payload"));
  // Alice's secret made the ephemeral key, but opening with it combines her secret with her own
  // public key, which gives a different shared secret from the one used to seal.
  EXPECT_EQ(std::get<SealError>(open_sealed(test::secret<32>(kAliceSecret), blob)), SealError::Undecryptable);

  // Same ephemeral key and nonce, but the salt in the other order.
  auto shared = test::secret<32>("4a5a2c0d4eaf78d3bb62920725a17ba97daac1fa1ee86fda5540968d09d91c47");
  // The proper order is ephemeral key first, then the recipient's. Header, shared secret and
  // plaintext stay as they were.
  Bytes salt = hex(kBobPublic);
  append_bytes(salt, std::span(blob).first(32));
  Secret<32> key;
  const std::string_view info = "brannic.seal.v1";
  hkdf_sha256(salt, shared.span(), to_bytes(info), key.bytes);
  Bytes plaintext = to_bytes("payload");
  Bytes swapped(blob.begin(), blob.begin() + 56);
  swapped.resize(56 + plaintext.size() + 16);
  crypto_aead_xchacha20poly1305_ietf_encrypt(swapped.data() + 56, nullptr, plaintext.data(), plaintext.size(),
                                             swapped.data(), 32, nullptr, swapped.data() + 32, key.data());
  EXPECT_EQ(std::get<SealError>(bob_opens(swapped)), SealError::Undecryptable);
}

TEST(SealedPayload, RandomSealOpens) {
  Secret<32> epoch;
  // X25519 clamps its scalar, so any 32 random bytes make a usable secret.
  randombytes_buf(epoch.data(), epoch.size());
  auto blob = seal(epoch_public_key(epoch), to_bytes("hello"));
  ASSERT_TRUE(blob.ok());
  EXPECT_EQ(std::get<Bytes>(open_sealed(epoch, *blob)), to_bytes("hello"));
}

}  // namespace
}  // namespace protocol
