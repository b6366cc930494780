// Small text helpers of the state files: hexadecimal decoding and trimming of
// Unicode white space. Pure functions; any thread.
#pragma once

#include <optional>
#include <string_view>

#include "protocol/bytes.h"

namespace app {

// Hexadecimal digits of either case, two per byte; nothing else.
std::optional<protocol::Bytes> decode_hex(std::string_view text);

// True when the bytes are well-formed UTF-8.
bool is_utf8(std::string_view text);

// The text without White_Space characters at either end. The text must be UTF-8.
std::string_view trim_white_space(std::string_view text);

}  // namespace app
