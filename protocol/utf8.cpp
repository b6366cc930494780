/*
 * Encodes, checks, repairs and trims UTF-8 text. Validation, repair and trimming all step through
 * the text by what utf8_sequence_length returns and take 0 to mean ill-formed. utf8_decode checks
 * nothing itself, so its length must come from that function first.
 */
#include "protocol/utf8.h"

namespace protocol {
namespace {

// The Unicode White_Space property.
bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0d) || c == 0x20 || c == 0x85 || c == 0xa0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200a) || c == 0x2028 || c == 0x2029 || c == 0x202f ||
         c == 0x205f || c == 0x3000;
}

// The bytes from text[at] that begin a sequence which the text then breaks off:
// the lead byte and the continuation bytes that still fitted it. At least 1.
std::size_t ill_formed_part(std::string_view text, std::size_t at) {
  const unsigned lead = static_cast<unsigned char>(text[at]);
  // Bytes that cannot lead a sequence (stray continuations, 0xc0, 0xc1, 0xf5 and above) get length
  // 1, so the loop below is skipped and they count as a part of their own.
  const std::size_t length = lead >= 0xc2 && lead <= 0xdf   ? 2
                             : lead >= 0xe0 && lead <= 0xef ? 3
                             : lead >= 0xf0 && lead <= 0xf4 ? 4
                                                            : 1;
  // The second byte's range excludes overlong forms, surrogates and code points
  // past U+10FFFF.
  unsigned low = lead == 0xe0 ? 0xa0 : lead == 0xf0 ? 0x90 : 0x80;
  unsigned high = lead == 0xed ? 0x9f : lead == 0xf4 ? 0x8f : 0xbf;
  std::size_t part = 1;
  // In e2 82 41 the loop accepts 82 and stops at 41, giving 2: one replacement, and 41 is then
  // read as a letter. In ed a0 80 the a0 is above the limit 9f, giving 1, and the other two bytes
  // follow as parts of their own.
  while (part < length && at + part < text.size()) {
    const unsigned next = static_cast<unsigned char>(text[at + part]);
    if (next < low || next > high) break;
    // The narrowed range holds for the second byte only; later ones may be any continuation byte.
    low = 0x80;
    high = 0xbf;
    ++part;
  }
  return part;
}

}  // namespace

// Looks only at the characters it removes, from each end.
std::string_view trim_white_space(std::string_view text) {
  auto plain_ascii = [](char c) {
    return static_cast<unsigned char>(c) > 0x20 && static_cast<unsigned char>(c) < 0x80;
  };
  // No ASCII character above 0x20 is white space, so two such ends mean there is nothing to trim
  // and no decoding is needed.
  if (text.empty() || (plain_ascii(text.front()) && plain_ascii(text.back()))) return text;
  std::size_t begin = 0;
  while (begin < text.size()) {
    std::size_t length = utf8_sequence_length(text, begin);
    // An ill-formed byte counts as content: it ends the trimming and stays in the result.
    if (length == 0 || !is_white_space(utf8_decode(text, begin, length))) break;
    begin += length;
  }
  std::size_t end = text.size();
  while (end > begin) {
    // Back to the lead byte of the last character (at most three continuation bytes).
    std::size_t start = end - 1;
    while (start > begin && end - start < 4 &&
           (static_cast<unsigned char>(text[start]) & 0xc0) == 0x80) {
      --start;
    }
    std::size_t length = utf8_sequence_length(text, start);
    // The sequence must reach exactly to end. In 41 20 80 the walk back lands on the space, whose
    // length 1 is not the 2 bytes up to end, so the stray 80 ends the trimming and the space
    // stays.
    if (length != end - start || !is_white_space(utf8_decode(text, start, length))) break;
    end = start;
  }
  return text.substr(begin, end - begin);
}

void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xc0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3f)));
  } else if (c < 0x10000) {
    // For example, U+20AC becomes e2 82 ac: its top 4 bits, then two groups of 6.
    out.push_back(static_cast<char>(0xe0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3f)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3f)));
  } else {
    out.push_back(static_cast<char>(0xf0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3f)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3f)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3f)));
  }
}

std::size_t utf8_sequence_length(std::string_view text, std::size_t at) {
  auto byte = [&](std::size_t k) -> unsigned {
    // Past the end reads as 0, which is no continuation byte, so a cut-off sequence fails the same
    // tests as a broken one.
    return at + k < text.size() ? static_cast<unsigned char>(text[at + k]) : 0u;
  };
  auto cont = [](unsigned b) { return (b & 0xc0) == 0x80; };
  unsigned b0 = byte(0);
  // Tells the end of the text from a real zero byte, which is a valid sequence of length 1.
  if (at >= text.size()) return 0;
  if (b0 < 0x80) return 1;
  if (b0 >= 0xc2 && b0 <= 0xdf) return cont(byte(1)) ? 2 : 0;
  if (b0 >= 0xe0 && b0 <= 0xef) {
    unsigned b1 = byte(1);
    if (b0 == 0xe0 && b1 < 0xa0) return 0;  // overlong
    if (b0 == 0xed && b1 > 0x9f) return 0;  // surrogate
    return cont(b1) && cont(byte(2)) ? 3 : 0;
  }
  if (b0 >= 0xf0 && b0 <= 0xf4) {
    unsigned b1 = byte(1);
    if (b0 == 0xf0 && b1 < 0x90) return 0;  // overlong
    if (b0 == 0xf4 && b1 > 0x8f) return 0;  // above U+10FFFF
    return cont(b1) && cont(byte(2)) && cont(byte(3)) ? 4 : 0;
  }
  return 0;
}

bool is_valid_utf8(std::string_view bytes) {
  for (std::size_t at = 0; at < bytes.size();) {
    std::size_t length = utf8_sequence_length(bytes, at);
    if (length == 0) return false;
    at += length;
  }
  return true;
}

std::string valid_utf8(std::string_view bytes) {
  if (is_valid_utf8(bytes)) return std::string(bytes);
  std::string out;
  for (std::size_t at = 0; at < bytes.size();) {
    if (std::size_t length = utf8_sequence_length(bytes, at); length != 0) {
      out.append(bytes.substr(at, length));
      at += length;
      continue;
    }
    append_utf8(out, 0xfffd);
    // Moves on by at least one byte, so the loop ends on any input.
    at += ill_formed_part(bytes, at);
  }
  return out;
}

char32_t utf8_decode(std::string_view text, std::size_t at, std::size_t length) {
  auto b = [&](std::size_t k) { return static_cast<char32_t>(static_cast<unsigned char>(text[at + k])); };
  switch (length) {
    case 1: return b(0);
    case 2: return (b(0) & 0x1f) << 6 | (b(1) & 0x3f);
    case 3: return (b(0) & 0x0f) << 12 | (b(1) & 0x3f) << 6 | (b(2) & 0x3f);
    default: return (b(0) & 0x07) << 18 | (b(1) & 0x3f) << 12 | (b(2) & 0x3f) << 6 | (b(3) & 0x3f);
  }
}

}  // namespace protocol
