/*
 * Parses, formats and prints MAC addresses. Parsing takes six pairs of hexadecimal digits
 * separated by colons or hyphens, even mixed, with white space around them; formatting always uses
 * colons.
 */
#include "protocol/wire/mac.h"

#include "protocol/bytes.h"
#include "protocol/debug_text.h"
#include "protocol/utf8.h"

namespace protocol {

std::optional<Mac> parse_mac(std::string_view text) {
  text = trim_white_space(text);
  Mac mac;
  std::size_t pieces = 0;
  std::size_t digits = 0;  // in the current piece
  int value = 0;
  // Runs one step past the last character so that the final piece is closed by the same branch as
  // the others.
  for (std::size_t i = 0; i <= text.size(); ++i) {
    if (i == text.size() || text[i] == ':' || text[i] == '-') {
      // Rejects empty and one-digit pieces, and a seventh piece before it is stored.
      if (digits != 2 || pieces == 6) return std::nullopt;
      mac.bytes[pieces++] = static_cast<std::uint8_t>(value);
      digits = 0;
      value = 0;
      continue;
    }
    int digit = hex_digit_value(text[i]);
    // Stopping at a third digit keeps value within one byte.
    if (digit < 0 || ++digits > 2) return std::nullopt;
    value = value << 4 | digit;
  }
  if (pieces != 6) return std::nullopt;
  return mac;
}

std::string format_mac(const Mac& mac) {
  std::string out;
  // Twelve digits and five colons.
  out.reserve(17);
  for (std::size_t i = 0; i < mac.bytes.size(); ++i) {
    if (i > 0) out.push_back(':');
    out.push_back(kHexDigits[mac.bytes[i] >> 4]);
    out.push_back(kHexDigits[mac.bytes[i] & 0x0f]);
  }
  return out;
}

void append_debug(std::string& out, const Mac& mac) {
  out += "Mac(";
  append_debug_bytes(out, mac.bytes);
  out += ")";
}

}  // namespace protocol
