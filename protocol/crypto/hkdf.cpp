/*
 * Derives output bytes in two stages over a small HMAC wrapper: the input key is condensed under
 * the salt into prk, then prk keys one HMAC per 32-byte block, each chained to the block before.
 */
#include "protocol/crypto/hkdf.h"

#include <sodium.h>

#include <algorithm>

#include "protocol/crypto/secret.h"

namespace protocol {
namespace {

// libsodium declares its pointers non-null even for empty inputs.
const std::uint8_t* non_null(std::span<const std::uint8_t> bytes) {
  static const std::uint8_t kNothing = 0;
  return bytes.empty() ? &kNothing : bytes.data();
}

struct HmacSha256 {
  crypto_auth_hmacsha256_state state;
  explicit HmacSha256(std::span<const std::uint8_t> key) {
    crypto_auth_hmacsha256_init(&state, non_null(key), key.size());
  }
  // The state is derived from the key, so it is wiped as well.
  ~HmacSha256() { sodium_memzero(&state, sizeof state); }
  void update(std::span<const std::uint8_t> bytes) {
    crypto_auth_hmacsha256_update(&state, non_null(bytes), bytes.size());
  }
  void finish(std::uint8_t* out) { crypto_auth_hmacsha256_final(&state, out); }
};

}  // namespace

void hkdf_sha256(std::span<const std::uint8_t> salt, std::span<const std::uint8_t> ikm,
                 std::span<const std::uint8_t> info, std::span<std::uint8_t> out) {
  Secret<32> prk;
  {
    HmacSha256 extract(salt);
    extract.update(ikm);
    extract.finish(prk.data());
  }
  Secret<32> block;
  // Zero makes the first round hash no previous block; later rounds feed all 32 bytes.
  std::size_t block_size = 0;
  // A single byte by definition, which is where the limit of 255 blocks comes from.
  std::uint8_t counter = 1;
  for (std::size_t done = 0; done < out.size(); done += block_size, ++counter) {
    HmacSha256 expand(prk.span());
    expand.update(std::span<const std::uint8_t>(block.data(), block_size));
    expand.update(info);
    expand.update(std::span<const std::uint8_t>(&counter, 1));
    expand.finish(block.data());
    block_size = block.size();
    // The last block may be cut: for 42 bytes the rounds copy 32, then 10.
    std::size_t take = std::min(block_size, out.size() - done);
    std::copy_n(block.data(), take, out.begin() + done);
  }
}

}  // namespace protocol
