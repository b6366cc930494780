// Pieces of the one-line debug texts that "unexpected answer: " failures show:
// quoted texts, quoted characters and byte lists. Pure; any thread.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace protocol {

// "text" with \\ \" \t \r \n \0 escaped, other control characters as \u{1f}.
void append_debug_quoted(std::string& out, std::string_view text);
std::string debug_quoted(std::string_view text);

// 'c' for one character given by its code point, escaped the same way (\' for the quote).
std::string debug_char(char32_t c);

// [1, 2, 255], or [] when empty.
void append_debug_bytes(std::string& out, std::span<const std::uint8_t> bytes);

}  // namespace protocol
