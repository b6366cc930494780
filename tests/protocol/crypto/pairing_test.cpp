/*
 * Rebuilds by hand the byte strings behind pairing and compares them with what the library
 * produces. The head keys are first reduced to one digest, and that digest goes into both the
 * pairing transcript and the input of the confirmation code.
 */
#include "protocol/crypto/pairing.h"

#include <gtest/gtest.h>

#include "protocol/crypto/byte_writer.h"
#include "test_hex.h"

namespace protocol {
namespace {

// Each input has its own fill byte, so two fields written in the wrong order would change the
// result.
const Bytes kCoreId(32, 0x11);
const Bytes kDevice(32, 0x22);
const Bytes kOwner = test::hex("0360fed4ba255a9d31c961eb74c6356d68c049b8923b61fa6ce669622e60f29fb6");

CorePublic head_keys() { return CorePublic{Bytes(32, 0x33), Bytes(1952, 0x44)}; }

TEST(Pairing, HeadKeysHashCoversBothLengths) {
  CorePublic keys = head_keys();
  Bytes input = to_bytes("brannic.head-keys.v1");
  append_u64_be(input, 32);
  append_bytes(input, keys.ed25519);
  append_u64_be(input, 1952);
  append_bytes(input, keys.ml_dsa_65);
  EXPECT_EQ(head_keys_hash(keys), sha256(input));

  // Moving the last byte of one key to the front of the other leaves the joined key bytes the
  // same. Only the lengths change, to 31 and 1953, so the hashes differ because the lengths are
  // hashed too.
  CorePublic moved = keys;
  moved.ml_dsa_65.insert(moved.ml_dsa_65.begin(), moved.ed25519.back());
  moved.ed25519.pop_back();
  EXPECT_NE(head_keys_hash(moved), head_keys_hash(keys));
}

TEST(Pairing, TranscriptLayout) {
  Bytes expected = to_bytes("brannic.pair.v2");
  Bytes nonce = test::hex("0102030405");
  append_bytes(expected, nonce);
  append_bytes(expected, kCoreId);
  append_bytes(expected, head_keys_hash(head_keys()));
  append_bytes(expected, kDevice);
  EXPECT_EQ(pair_transcript(nonce, kCoreId, head_keys(), kDevice), expected);
  // The empty nonce adds nothing, leaving the 15-byte prefix and three 32-byte values: core id,
  // head keys hash and device.
  EXPECT_EQ(pair_transcript({}, kCoreId, head_keys(), kDevice).size(), 15u + 96u);
}

TEST(Pairing, ConfirmationCodeOfDigest) {
  struct Case {
    const char* first_bytes;
    const char* code;
  };
  // The four bytes are read as a big-endian number, taken modulo 1000000 and padded to six digits:
  // ffffffff is 4294967295 and gives 967295, while 3b9aca07 is 1000000007 and gives 000007.
  for (const Case& c : {Case{"0000002a", "000042"}, Case{"ffffffff", "967295"}, Case{"000f4240", "000000"},
                        Case{"00000000", "000000"}, Case{"3b9aca07", "000007"}}) {
    Digest digest{};
    Bytes first = test::hex(c.first_bytes);
    std::copy(first.begin(), first.end(), digest.begin());
    digest[4] = 0x99;  // only the first four bytes count
    EXPECT_EQ(confirmation_code_of(digest), c.code) << c.first_bytes;
  }
}

TEST(Pairing, ConfirmationCodeIsSixDigitsOfTheConfirmDigest) {
  Bytes input = to_bytes("brannic.confirm.v2");
  append_bytes(input, kCoreId);
  append_bytes(input, head_keys_hash(head_keys()));
  append_bytes(input, kOwner);
  std::string code = derive_confirmation_code(kCoreId, head_keys(), kOwner);
  EXPECT_EQ(code, confirmation_code_of(sha256(input)));
  EXPECT_EQ(code.size(), 6u);
  EXPECT_EQ(code.find_first_not_of("0123456789"), std::string::npos);
  EXPECT_EQ(derive_confirmation_code(kCoreId, head_keys(), kOwner), code);

  Bytes other_owner = kOwner;
  // Keeps x and changes only the parity prefix, so the code has to depend on the whole compressed
  // key.
  other_owner[0] = 0x02;
  EXPECT_NE(derive_confirmation_code(kCoreId, head_keys(), other_owner), code);
}

}  // namespace
}  // namespace protocol
