/*
 * Converts a Mac to and from text: parsing takes colons or dashes and either letter case, while
 * formatting writes lowercase digits with colons.
 */
#include "protocol/mac.h"

#include "protocol/debug_text.h"
#include "protocol/utf8.h"

namespace protocol {
namespace {

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::optional<Mac> parse_mac(std::string_view text) {
  text = trim_white_space(text);
  Mac mac;
  std::size_t pieces = 0;
  std::size_t digits = 0;  // in the current piece
  int value = 0;
  for (std::size_t i = 0; i <= text.size(); ++i) {
    // The index runs one past the end so that the last piece is closed by the same branch; empty
    // text closes a piece without digits and fails.
    if (i == text.size() || text[i] == ':' || text[i] == '-') {
      // The piece count is tested before the write, so a seventh piece is refused instead of being
      // stored.
      if (digits != 2 || pieces == 6) return std::nullopt;
      mac.bytes[pieces++] = static_cast<std::uint8_t>(value);
      digits = 0;
      value = 0;
      continue;
    }
    int digit = hex_digit(text[i]);
    if (digit < 0 || ++digits > 2) return std::nullopt;
    // For "a4", 10 << 4 | 4 gives 164.
    value = value << 4 | digit;
  }
  if (pieces != 6) return std::nullopt;
  return mac;
}

std::string format_mac(const Mac& mac) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(17);
  for (std::size_t i = 0; i < mac.bytes.size(); ++i) {
    if (i > 0) out.push_back(':');
    out.push_back(kDigits[mac.bytes[i] >> 4]);
    out.push_back(kDigits[mac.bytes[i] & 0x0f]);
  }
  return out;
}

void append_debug(std::string& out, const Mac& mac) {
  out += "Mac(";
  append_debug_bytes(out, mac.bytes);
  out += ")";
}

}  // namespace protocol
