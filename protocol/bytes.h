// Byte strings and their hexadecimal text. Pure functions; any thread.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "protocol/result.h"

namespace protocol {

using Bytes = std::vector<std::uint8_t>;

// Lowercase hexadecimal, two digits per byte.
std::string to_hex(std::span<const std::uint8_t> bytes);

// Two digits of either case per byte. Fails with "Odd number of digits" (tested first)
// or "Invalid character 'g' at position 1" for the first byte that is no digit.
Result<Bytes> from_hex(std::string_view text);

inline Bytes to_bytes(std::string_view text) { return Bytes(text.begin(), text.end()); }

}  // namespace protocol
