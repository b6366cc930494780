// SHA-256 (FIPS 180-4), whole or in pieces. Pure; any thread, one Sha256 object
// per thread at a time.
#pragma once

#include <sodium.h>

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

namespace protocol {

using Digest = std::array<std::uint8_t, 32>;

// Hashes one message per object: set up by the constructor, fed by any number of update calls,
// ended by one finish.
class Sha256 {
 public:
  Sha256() { crypto_hash_sha256_init(&state_); }
  ~Sha256() { sodium_memzero(&state_, sizeof state_); }
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;

  // Pieces are simply joined: "ab" then "c" gives the same digest as "a" then "bc", so callers
  // must mark boundaries themselves where they matter.
  Sha256& update(std::span<const std::uint8_t> bytes) {
    crypto_hash_sha256_update(&state_, bytes.data(), bytes.size());
    return *this;
  }
  Sha256& update(std::string_view text) {
    crypto_hash_sha256_update(&state_, reinterpret_cast<const unsigned char*>(text.data()), text.size());
    return *this;
  }
  // The state is not set up again afterwards, so no update or finish may follow.
  Digest finish() {
    Digest out;
    crypto_hash_sha256_final(&state_, out.data());
    return out;
  }

 private:
  crypto_hash_sha256_state state_;
};

inline Digest sha256(std::span<const std::uint8_t> bytes) { return Sha256().update(bytes).finish(); }

}  // namespace protocol
