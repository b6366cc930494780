// Byte strings and their lowercase hexadecimal text. Pure functions; any thread.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace protocol {

using Bytes = std::vector<std::uint8_t>;

// Lowercase hexadecimal, two digits per byte.
std::string to_hex(std::span<const std::uint8_t> bytes);

inline Bytes to_bytes(std::string_view text) { return Bytes(text.begin(), text.end()); }

}  // namespace protocol
