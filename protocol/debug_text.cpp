/*
 * Renders text, characters and byte lists as pieces of debug output. Both quoting functions share
 * append_escape and handle only their own quote mark themselves, so a ' stays bare inside text and
 * a " inside a quoted character.
 */
#include "protocol/debug_text.h"

#include <cstdio>

#include "protocol/utf8.h"

namespace protocol {
namespace {

bool is_control(char32_t c) { return c < 0x20 || (c >= 0x7f && c <= 0x9f); }

void append_code_point_escape(std::string& out, char32_t c) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "\\u{%x}", static_cast<unsigned>(c));
  out += buf;
}

// Escapes shared by quoted texts and quoted characters; false when `c` needs none.
bool append_escape(std::string& out, char32_t c) {
  switch (c) {
    case '\\': out += "\\\\"; return true;
    case '\t': out += "\\t"; return true;
    case '\r': out += "\\r"; return true;
    case '\n': out += "\\n"; return true;
    case 0: out += "\\0"; return true;
    default: break;
  }
  if (is_control(c)) {
    append_code_point_escape(out, c);
    return true;
  }
  return false;
}

}  // namespace

void append_debug_quoted(std::string& out, std::string_view text) {
  out.push_back('"');
  std::size_t i = 0;
  while (i < text.size()) {
    unsigned char b = static_cast<unsigned char>(text[i]);
    // Below 0x80 a byte is a whole character, so it can go to append_escape as a code point.
    if (b < 0x80) {
      if (b == '"') {
        out += "\\\"";
      } else if (!append_escape(out, b)) {
        out.push_back(static_cast<char>(b));
      }
      ++i;
      continue;
    }
    // C1 controls are the two-byte sequences c2 80 to c2 9f; everything else passes.
    if (b == 0xc2 && i + 1 < text.size()) {
      unsigned char next = static_cast<unsigned char>(text[i + 1]);
      if (next >= 0x80 && next <= 0x9f) {
        append_code_point_escape(out, next);
        i += 2;
        continue;
      }
    }
    // Copied byte by byte without decoding, so longer sequences and invalid UTF-8 come out
    // unchanged.
    out.push_back(static_cast<char>(b));
    ++i;
  }
  out.push_back('"');
}

std::string debug_quoted(std::string_view text) {
  std::string out;
  append_debug_quoted(out, text);
  return out;
}

std::string debug_char(char32_t c) {
  std::string out = "'";
  if (c == '\'') {
    out += "\\'";
  } else if (!append_escape(out, c)) {
    append_utf8(out, c);
  }
  out += "'";
  return out;
}

void append_debug_bytes(std::string& out, std::span<const std::uint8_t> bytes) {
  out.push_back('[');
  bool first = true;
  for (std::uint8_t b : bytes) {
    if (!first) out += ", ";
    first = false;
    out += std::to_string(b);
  }
  out.push_back(']');
}

}  // namespace protocol
