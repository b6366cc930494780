#include "protocol/mac.h"

#include "protocol/debug_text.h"
#include "protocol/utf8.h"

namespace protocol {
namespace {

// The Unicode White_Space property.
bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0d) || c == 0x20 || c == 0x85 || c == 0xa0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200a) || c == 0x2028 || c == 0x2029 || c == 0x202f ||
         c == 0x205f || c == 0x3000;
}

// Removes white space from both ends, looking only at the characters it removes.
std::string_view trim_white_space(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    std::size_t length = utf8_sequence_length(text, begin);
    if (length == 0 || !is_white_space(utf8_decode(text, begin, length))) break;
    begin += length;
  }
  std::size_t end = text.size();
  while (end > begin) {
    // Back to the lead byte of the last character (at most three continuation bytes).
    std::size_t start = end - 1;
    while (start > begin && end - start < 4 && (static_cast<unsigned char>(text[start]) & 0xc0) == 0x80) {
      --start;
    }
    std::size_t length = utf8_sequence_length(text, start);
    if (length != end - start || !is_white_space(utf8_decode(text, start, length))) break;
    end = start;
  }
  return text.substr(begin, end - begin);
}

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
    if (i == text.size() || text[i] == ':' || text[i] == '-') {
      if (digits != 2 || pieces == 6) return std::nullopt;
      mac.bytes[pieces++] = static_cast<std::uint8_t>(value);
      digits = 0;
      value = 0;
      continue;
    }
    int digit = hex_digit(text[i]);
    if (digit < 0 || ++digits > 2) return std::nullopt;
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
