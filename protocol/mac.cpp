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
  std::size_t start = 0;
  while (true) {
    std::size_t stop = text.find_first_of(":-", start);
    std::string_view piece = text.substr(start, stop == std::string_view::npos ? text.npos : stop - start);
    if (pieces == 6 || piece.size() != 2) return std::nullopt;
    int high = hex_digit(piece[0]);
    int low = hex_digit(piece[1]);
    if (high < 0 || low < 0) return std::nullopt;
    mac.bytes[pieces++] = static_cast<std::uint8_t>(high << 4 | low);
    if (stop == std::string_view::npos) break;
    start = stop + 1;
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
