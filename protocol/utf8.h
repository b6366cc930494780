// UTF-8 encoding and checking, of single code points and of whole texts. Pure; any thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace protocol {

// Appends the UTF-8 bytes of code point `c` (at most U+10FFFF).
void append_utf8(std::string& out, char32_t c);

// Length of the well-formed UTF-8 sequence that starts at text[at], 0 when there is none
// (a stray continuation byte, an overlong form, a surrogate, a cut-off sequence).
std::size_t utf8_sequence_length(std::string_view text, std::size_t at);

// Whether the bytes are well-formed UTF-8 as a whole.
bool is_valid_utf8(std::string_view bytes);

// The bytes with every ill-formed part replaced by U+FFFD, one for each maximal
// part that could have begun a sequence (as the WHATWG decoder does); well-formed
// text comes back unchanged.
std::string valid_utf8(std::string_view bytes);

// The code point of the well-formed sequence at text[at] of length `length`.
char32_t utf8_decode(std::string_view text, std::size_t at, std::size_t length);

// The text without characters of the Unicode White_Space property at either end.
std::string_view trim_white_space(std::string_view text);

}  // namespace protocol
