// Hexadecimal literals for tests; a malformed literal fails the test.
#pragma once

#include <gtest/gtest.h>

#include <string_view>

#include <algorithm>
#include <array>

#include "protocol/bytes.h"
#include "protocol/crypto/secret.h"

namespace protocol::test {

// Malformed text records a failure and yields no bytes, so the calling test still runs on.
inline Bytes hex(std::string_view text) {
  auto bytes = from_hex(text);
  EXPECT_TRUE(bytes.ok()) << text;
  return bytes.ok() ? *bytes : Bytes{};
}

template <std::size_t N>
std::array<std::uint8_t, N> fixed(std::string_view text) {
  Bytes bytes = hex(text);
  std::array<std::uint8_t, N> out{};
  EXPECT_EQ(bytes.size(), N) << text;
  // The size check above does not stop the test, so the copy is bounded both ways: short input
  // leaves zeros at the end, and long input is cut at N.
  std::copy_n(bytes.begin(), std::min(N, bytes.size()), out.begin());
  return out;
}

template <std::size_t N>
Secret<N> secret(std::string_view text) {
  return Secret<N>(std::span<const std::uint8_t, N>(fixed<N>(text)));
}

}  // namespace protocol::test
