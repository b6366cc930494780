// Checks that bytes are well-formed UTF-8 (no overlong forms, no surrogates,
// nothing above U+10FFFF). Pure; any thread.
#pragma once

#include <string_view>

namespace korvend {

bool is_valid_utf8(std::string_view bytes);

}  // namespace korvend
