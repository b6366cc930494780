/*
 * Turns hexadecimal text into bytes, checks UTF-8 and trims white space by whole code points. The
 * check and the trimming step through the text with one strict decoder: the length it returns is
 * the stride, and 0 stops the walk. No state is kept between calls. The trimmed result is a view
 * into the caller's bytes, so it is valid only while they are.
 */
#include "src/state/text.h"

#include <cstdint>

namespace app {
namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The code points of the Unicode White_Space property.
bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0d) || c == 0x20 || c == 0x85 || c == 0xa0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200a) || c == 0x2028 || c == 0x2029 || c == 0x202f ||
         c == 0x205f || c == 0x3000;
}

// Decodes the code point starting at text[i]; returns its length, 0 when malformed.
size_t decode_utf8(std::string_view text, size_t i, char32_t& out) {
  auto b = [&](size_t k) { return static_cast<std::uint8_t>(text[k]); };
  std::uint8_t lead = b(i);
  size_t len;
  char32_t cp;
  if (lead < 0x80) {
    out = lead;
    return 1;
  } else if (lead >= 0xc2 && lead <= 0xdf) {
    len = 2, cp = lead & 0x1f;
  } else if (lead >= 0xe0 && lead <= 0xef) {
    len = 3, cp = lead & 0x0f;
  } else if (lead >= 0xf0 && lead <= 0xf4) {
    len = 4, cp = lead & 0x07;
  } else {
    // Reached by continuation bytes, by 0xc0 and 0xc1, which could only begin overlong ASCII, and
    // by 0xf5 and above.
    return 0;
  }
  // Must come before the loop, which would otherwise read past the end of a cut-off sequence.
  if (i + len > text.size()) return 0;
  for (size_t k = 1; k < len; ++k) {
    if ((b(i + k) & 0xc0) != 0x80) return 0;
    // Each byte adds six low bits: e2 80 89 goes 0x2, 0x80, 0x2009.
    cp = (cp << 6) | (b(i + k) & 0x3f);
  }
  // Overlong forms, surrogates and code points past U+10FFFF are not UTF-8.
  if ((len == 3 && cp < 0x800) || (len == 4 && (cp < 0x10000 || cp > 0x10ffff)) ||
      (cp >= 0xd800 && cp <= 0xdfff))
    return 0;
  out = cp;
  return len;
}

}  // namespace

std::optional<protocol::Bytes> decode_hex(std::string_view text) {
  // An even length keeps text[i + 1] in range below; empty text gives empty bytes, not nullopt.
  if (text.size() % 2 != 0) return std::nullopt;
  protocol::Bytes out;
  out.reserve(text.size() / 2);
  for (size_t i = 0; i < text.size(); i += 2) {
    int hi = hex_value(text[i]), lo = hex_value(text[i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    out.push_back(static_cast<std::uint8_t>(hi << 4 | lo));
  }
  return out;
}

bool is_utf8(std::string_view text) {
  char32_t cp;
  for (size_t i = 0; i < text.size();) {
    size_t n = decode_utf8(text, i, cp);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

std::string_view trim_white_space(std::string_view text) {
  char32_t cp;
  size_t start = 0;
  while (start < text.size()) {
    size_t n = decode_utf8(text, start, cp);
    if (n == 0 || !is_white_space(cp)) break;
    start += n;
  }
  text.remove_prefix(start);
  // Walk back to the start of the last code point and test it.
  while (!text.empty()) {
    size_t i = text.size() - 1;
    while (i > 0 && (static_cast<std::uint8_t>(text[i]) & 0xc0) == 0x80) --i;
    size_t n = decode_utf8(text, i, cp);
    // The length test catches stray continuation bytes: in "a" followed by 0x80 the walk back
    // reaches "a", whose length 1 does not reach the end.
    if (n == 0 || i + n != text.size() || !is_white_space(cp)) break;
    text.remove_suffix(n);
  }
  return text;
}

}  // namespace app
