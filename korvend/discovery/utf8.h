// Whether bytes are well-formed UTF-8 as a whole. Pure; any thread.
#pragma once

#include <string_view>

namespace korvend {

bool is_valid_utf8(std::string_view bytes);

}  // namespace korvend
