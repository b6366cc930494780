// Mac: a six-byte hardware address; on the wire always its text form aa:bb:cc:dd:ee:ff.
// Pure functions, any thread.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace protocol {

struct Mac {
  std::array<std::uint8_t, 6> bytes{};

  friend bool operator==(const Mac&, const Mac&) = default;
};

// Six groups of exactly two hexadecimal digits (either case) split at ':' or '-' (mixed
// freely), white space around the whole text ignored. Anything else gives nothing.
std::optional<Mac> parse_mac(std::string_view text);

// Six lowercase two-digit groups joined by ':'.
std::string format_mac(const Mac& mac);

// Mac([170, 187, 204, 221, 238, 255])
void append_debug(std::string& out, const Mac& mac);

}  // namespace protocol
