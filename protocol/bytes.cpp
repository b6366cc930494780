/*
 * Converts bytes to hex text and back by shifts and masks on each byte's two halves; decoding
 * stops at the first bad digit and returns no partial bytes.
 */
#include "protocol/bytes.h"

#include "protocol/debug_text.h"

namespace protocol {

std::string to_hex(std::span<const std::uint8_t> bytes) {
  std::string out;
  out.reserve(bytes.size() * 2);
  for (std::uint8_t b : bytes) {
    // High half first: 0x2b gives '2', then 'b'.
    out.push_back(kHexDigits[b >> 4]);
    out.push_back(kHexDigits[b & 0x0f]);
  }
  return out;
}

Result<Bytes> from_hex(std::string_view text) {
  if (text.size() % 2 != 0) return fail("Odd number of digits");
  Bytes out(text.size() / 2);
  for (std::size_t i = 0; i < text.size(); i += 2) {
    int high = hex_digit_value(text[i]);
    int low = hex_digit_value(text[i + 1]);
    if (high < 0 || low < 0) {
      // If both digits are bad, the high one is named because it comes first; "0g" reports
      // position 1.
      std::size_t at = high < 0 ? i : i + 1;
      // The offending byte is named as the character of that value, as the text shows it.
      char32_t c = static_cast<unsigned char>(text[at]);
      return fail("Invalid character " + debug_char(c) + " at position " + std::to_string(at));
    }
    out[i / 2] = static_cast<std::uint8_t>(high << 4 | low);
  }
  return out;
}

}  // namespace protocol
