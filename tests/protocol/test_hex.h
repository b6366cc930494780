// Hexadecimal literals for tests; aborts the test on a malformed literal.
#pragma once

#include <gtest/gtest.h>

#include <string_view>

#include <algorithm>
#include <array>

#include "protocol/bytes.h"
#include "protocol/secret.h"

namespace protocol::test {

// Two digits make one byte, high digit first and in either case: "3C" gives 3 * 16 + 12 = 60.
inline Bytes hex(std::string_view text) {
  auto nibble = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  Bytes out;
  EXPECT_EQ(text.size() % 2, 0u) << text;
  for (std::size_t i = 0; i + 1 < text.size(); i += 2) {
    int hi = nibble(text[i]), lo = nibble(text[i + 1]);
    EXPECT_TRUE(hi >= 0 && lo >= 0) << text;
    out.push_back(static_cast<std::uint8_t>(hi * 16 + lo));
  }
  return out;
}

// Copies no more than the shorter of N and the decoded size, so a literal of the wrong length is
// reported without running past either end; bytes not covered stay zero.
template <std::size_t N>
std::array<std::uint8_t, N> fixed(std::string_view text) {
  Bytes bytes = hex(text);
  std::array<std::uint8_t, N> out{};
  EXPECT_EQ(bytes.size(), N) << text;
  std::copy_n(bytes.begin(), std::min(N, bytes.size()), out.begin());
  return out;
}

template <std::size_t N>
Secret<N> secret(std::string_view text) {
  // The temporary array lives until the return expression ends, so the span is valid while the
  // Secret is constructed.
  return Secret<N>(std::span<const std::uint8_t, N>(fixed<N>(text)));
}

}  // namespace protocol::test
