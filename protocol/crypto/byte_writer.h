// Appending the parts of the labelled byte strings that are signed or hashed:
// ASCII labels without terminator, unsigned 64-bit big-endian integers, raw bytes.
// Pure functions; any thread.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "protocol/bytes.h"

namespace protocol {

inline void append_text(Bytes& out, std::string_view text) { out.insert(out.end(), text.begin(), text.end()); }

inline void append_bytes(Bytes& out, std::span<const std::uint8_t> bytes) {
  out.insert(out.end(), bytes.begin(), bytes.end());
}

inline void append_u64_be(Bytes& out, std::uint64_t value) {
  for (int shift = 56; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(value >> shift));
}

}  // namespace protocol
