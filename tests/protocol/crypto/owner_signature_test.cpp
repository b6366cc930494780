/*
 * Exercises the owner's P-256 key from a hex scalar to a checked signature: the scalar becomes an
 * OwnerKey, the key signs bytes into a hex DER string, and the compressed public key verifies the
 * decoded result. Published vectors pin the arithmetic, while byte strings put together by hand
 * pin the payloads that get signed. A changed prefix, field width or field order therefore fails
 * here even if signing and verifying still agree with each other.
 */
#include "protocol/crypto/owner_signature.h"

#include <gtest/gtest.h>

#include "protocol/crypto/byte_writer.h"
#include "test_hex.h"

namespace protocol {
namespace {

using test::fixed;
using test::hex;

// A rejected scalar records a failure but does not end the test. The caller goes on with a default
// OwnerKey, so later failures in the same test may just follow from this one.
OwnerKey key_of(std::string_view scalar_hex) {
  auto scalar = fixed<32>(scalar_hex);
  auto key = owner_key_from_scalar(scalar);
  EXPECT_TRUE(key.ok()) << scalar_hex;
  return key.ok() ? *key : OwnerKey{};
}

// DER SEQUENCE of two INTEGERs from 32-byte big-endian r and s.
std::string der_hex(std::string_view r_hex, std::string_view s_hex) {
  // A DER INTEGER is signed and as short as possible. Leading zeros go while the next byte's top
  // bit is clear, and a zero is put in front when the top bit would otherwise read as a minus
  // sign. An r starting with ef thus grows to 33 bytes.
  auto integer = [](Bytes v) {
    while (v.size() > 1 && v[0] == 0 && !(v[1] & 0x80)) v.erase(v.begin());
    if (v[0] & 0x80) v.insert(v.begin(), 0);
    Bytes out{0x02, static_cast<std::uint8_t>(v.size())};
    append_bytes(out, v);
    return out;
  };
  Bytes body = integer(hex(r_hex));
  append_bytes(body, integer(hex(s_hex)));
  // A one-byte length is enough: two INTEGERs take at most 2 * (2 + 33) = 70 bytes, and DER needs
  // the longer form only from 128.
  Bytes out{0x30, static_cast<std::uint8_t>(body.size())};
  append_bytes(out, body);
  return to_hex(out);
}

// RFC 6979 A.2.5: P-256 with SHA-256.
constexpr std::string_view kRfc6979Key = "c9afa9d845ba75166b5c215767b1d6934e50c3db36e89b127b8a622b120f6721";

TEST(OwnerSignature, MatchesRfc6979Vectors) {
  OwnerKey key = key_of(kRfc6979Key);
  EXPECT_EQ(to_hex(key.x), "60fed4ba255a9d31c961eb74c6356d68c049b8923b61fa6ce669622e60f29fb6");
  EXPECT_EQ(to_hex(key.y), "7903fe1008b8bc99a41ae9e95628bc64f2f1b20c2d7e9f5177a3c294d4462299");

  auto sample = sign_as_owner(key, to_bytes("sample"));
  ASSERT_TRUE(sample.ok());
  // Both values have their top bit set, so each gets the extra zero byte. This s also lies above
  // half the group order, so the signer has to keep s as computed; folding it to the lower half
  // would break the match.
  EXPECT_EQ(*sample, der_hex("efd48b2aacb6a8fd1140dd9cd45e81d69d2c877b56aaf991c34d0ea84eaf3716",
                             "f7ca513ab1a4d544d9e0960c6cc9289abf0b7ee1997ecee82f90231241b8f239"));
  auto test = sign_as_owner(key, to_bytes("test"));
  ASSERT_TRUE(test.ok());
  // s has its top bit clear: a 32-byte INTEGER without the zero byte.
  EXPECT_EQ(*test, der_hex("f1abb023518351cd71d881567b1ea663ed3efcf6c5132b354f28d3b0b7d38367",
                           "0199b582101bd0796e9ef3734e6f20f971f82c7c88cee91df10a57c6979d061f"));
}

TEST(OwnerSignature, PublicKeyIsSec1Compressed) {
  EXPECT_EQ(to_hex(owner_public_key(key_of(kRfc6979Key))),
            "0360fed4ba255a9d31c961eb74c6356d68c049b8923b61fa6ce669622e60f29fb6");  // y odd
  // Scalar 1 gives the generator, whose y is odd too; scalar n-1 gives its negation.
  EXPECT_EQ(to_hex(owner_public_key(key_of("0000000000000000000000000000000000000000000000000000000000000001"))),
            "036b17d1f2e12c4247f8bce6e563a440f277037d812deb33a0f4a13945d898c296");
  // Negating a point keeps x and turns y into p - y. Since p is odd, the parity flips, so only the
  // prefix changes from 03 to 02.
  EXPECT_EQ(to_hex(owner_public_key(key_of("ffffffff00000000ffffffffffffffffbce6faada7179e84f3b9cac2fc632550"))),
            "026b17d1f2e12c4247f8bce6e563a440f277037d812deb33a0f4a13945d898c296");
}

TEST(OwnerSignature, RejectsScalarsOutsideTheGroup) {
  // Valid scalars run from 1 to n-1. These are the values just outside both ends (0, n and n+1)
  // and the largest 32-byte number; 1 and n-1 themselves are accepted in the test above.
  for (std::string_view scalar : {
           "0000000000000000000000000000000000000000000000000000000000000000",
           "ffffffff00000000ffffffffffffffffbce6faada7179e84f3b9cac2fc632551",  // n
           "ffffffff00000000ffffffffffffffffbce6faada7179e84f3b9cac2fc632552",
           "ffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff",
       }) {
    auto key = owner_key_from_scalar(fixed<32>(scalar));
    // This has to stop the test, because the error text read next exists only for a failed result.
    ASSERT_FALSE(key.ok()) << scalar;
    EXPECT_EQ(key.error(), "owner.key is corrupt");
  }
}

TEST(OwnerSignature, IsDeterministicLowercaseDerAndVerifies) {
  OwnerKey key = key_of("0f1e2d3c4b5a69788796a5b4c3d2e1f00112233445566778899aabbccddeeff0");
  Bytes payload = answer_payload("ask-1", true);
  auto first = sign_as_owner(key, payload);
  auto second = sign_as_owner(key, payload);
  ASSERT_TRUE(first.ok() && second.ok());
  EXPECT_EQ(*first, *second);
  EXPECT_EQ(first->size() % 2, 0u);
  // The longest signature is 2 header bytes plus two 35-byte INTEGERs, 72 bytes or 144 hex digits.
  // Shorter ones are valid, so only an upper bound can be checked.
  EXPECT_LE(first->size(), 144u);
  EXPECT_EQ(first->find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_EQ(first->substr(0, 2), "30");

  auto public_key = owner_public_key(key);
  EXPECT_TRUE(owner_signature_verifies(public_key, payload, hex(*first)));
  // The two payloads differ only in their last byte, 1 for allow and 0 for deny, so this shows
  // that a signed allow cannot be passed off as a deny for the same id.
  EXPECT_FALSE(owner_signature_verifies(public_key, answer_payload("ask-1", false), hex(*first)));
  auto other = owner_public_key(key_of(kRfc6979Key));
  EXPECT_FALSE(owner_signature_verifies(other, payload, hex(*first)));
}

TEST(OwnerPayloads, HaveTheirLayouts) {
  struct Case {
    const char* name;
    Bytes built;
    Bytes expected;
  };
  auto cat = [](std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& part : parts) append_bytes(out, part);
    return out;
  };
  auto core = fixed<32>("0101010101010101010101010101010101010101010101010101010101010101");
  auto host = fixed<32>("0202020202020202020202020202020202020202020202020202020202020202");
  std::string long_host(200, 'h');
  // Ids and hosts go in without a length or terminator, while the hwid is preceded by its 8-byte
  // big-endian length, which is written as zero when the hwid is empty. Bytes(8, 0) needs its
  // parentheses: it makes eight zero bytes, where braces would make the two bytes 8 and 0.
  Case cases[] = {
      {"answer deny, empty id", answer_payload("", false), cat({to_bytes("brannic.answer.v1"), {0}})},
      {"answer allow", answer_payload("a1", true), cat({to_bytes("brannic.answer.v1a1"), {1}})},
      {"release at 0", release_payload("h", 0), cat({to_bytes("brannic.release.v1h"), Bytes(8, 0)})},
      {"release long host", release_payload(long_host, 0x0102030405060708),
       cat({to_bytes("brannic.release.v1"), to_bytes(long_host), hex("0102030405060708")})},
      {"approve, empty hwid", approve_host_payload(core, host, "", 7),
       cat({to_bytes("brannic.approve-host.v1"), Bytes(core.begin(), core.end()), Bytes(host.begin(), host.end()),
            Bytes(8, 0), hex("0000000000000007")})},
      {"approve with hwid", approve_host_payload(core, host, "hw", 7),
       cat({to_bytes("brannic.approve-host.v1"), Bytes(core.begin(), core.end()), Bytes(host.begin(), host.end()),
            hex("0000000000000002"), to_bytes("hw"), hex("0000000000000007")})},
      {"open record", open_record_payload(0, 5, 0x1122334455667788),
       cat({to_bytes("brannic.open-record.v1"), hex("0000000000000000"), hex("0000000000000005"),
            hex("1122334455667788")})},
  };
  for (const Case& c : cases) EXPECT_EQ(to_hex(c.built), to_hex(c.expected)) << c.name;
}

TEST(OwnerPayloads, ConfigureSignsTheUpdateJson) {
  ConfigUpdate update;
  update.name = "core \"one\"";
  update.version = 2;
  std::string base = R"({"name":"core \"one\"","firewall":{"kind":"dry_run"},"version":2,"prev":""})";
  // The signature covers the exact text, so member order and escaping matter as much as the
  // values. Members stay in this order rather than sorted, and thresholds are missing until they
  // are set.
  EXPECT_EQ(config_update_json(update), to_bytes(base));
  EXPECT_EQ(configure_payload(update), to_bytes("brannic.configure.v1" + base));

  update.thresholds = Thresholds{Severity::low, Severity::high};
  Bytes payload = configure_payload(update);
  Bytes json = config_update_json(update);
  std::string signed_text(payload.begin(), payload.end());
  EXPECT_EQ(signed_text, "brannic.configure.v1" + std::string(json.begin(), json.end()));
  EXPECT_NE(signed_text.find(R"("thresholds":{"ask_from":"low","deny_from":"high"})"), std::string::npos)
      << signed_text;
  // This was not set on the update, so its name must not turn up in the signed text, not even with
  // a null value.
  EXPECT_EQ(signed_text.find("enterprise_signer"), std::string::npos);
}

}  // namespace
}  // namespace protocol
