/*
 * Checks hkdf_sha256 against the SHA-256 vectors of RFC 5869: a basic case, one with long inputs
 * and output, and one with empty salt and info.
 */
#include "protocol/crypto/hkdf.h"

#include <gtest/gtest.h>

#include "test_hex.h"

namespace protocol {
namespace {

using test::hex;

TEST(Hkdf, MatchesRfc5869Sha256Vectors) {
  struct Case {
    const char *ikm, *salt, *info, *okm;
  };
  const Case cases[] = {
      {"0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b", "000102030405060708090a0b0c", "f0f1f2f3f4f5f6f7f8f9",
       "3cb25f25faacd57a90434f64d0362f2a2d2d0a90cf1a5a4c5db02d56ecc4c5bf34007208d5b887185865"},
      {"000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f202122232425262728292a2b2c2d2e2f303132333435"
       "363738393a3b3c3d3e3f404142434445464748494a4b4c4d4e4f",
       "606162636465666768696a6b6c6d6e6f707172737475767778797a7b7c7d7e7f808182838485868788898a8b8c8d8e8f90919293949596"
       "9798999a9b9c9d9e9fa0a1a2a3a4a5a6a7a8a9aaabacadaeaf",
       "b0b1b2b3b4b5b6b7b8b9babbbcbdbebfc0c1c2c3c4c5c6c7c8c9cacbcccdcecfd0d1d2d3d4d5d6d7d8d9dadbdcdddedfe0e1e2e3e4e5e6"
       "e7e8e9eaebecedeeeff0f1f2f3f4f5f6f7f8f9fafbfcfdfeff",
       "b11e398dc80327a1c8e7f78c596a49344f012eda2d4efad8a050cc4c19afa97c59045a99cac7827271cb41c65e590e09da3275600c2f09"
       "b8367793a9aca3db71cc30c58179ec3e87c14c01d5c1f3434f1d87"},
      {"0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b", "", "",
       "8da4e775a563c18f715f802a063c5a31b8a11f5c5ee1879ec3454e5f3c738d2d9d201395faa4b61a96c8"},
  };
  for (const Case& c : cases) {
    // The size of the buffer tells the function how much to derive. The vectors ask for 42, 82 and
    // 42 bytes, none a multiple of the 32-byte hash, so cutting the last block short is covered
    // too.
    Bytes out(hex(c.okm).size());
    // The salt comes before the key material here, the reverse of the order in Case.
    hkdf_sha256(hex(c.salt), hex(c.ikm), hex(c.info), out);
    EXPECT_EQ(to_hex(out), c.okm);
  }
}

}  // namespace
}  // namespace protocol
