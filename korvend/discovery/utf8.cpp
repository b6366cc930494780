/*
 * Walks the bytes sequence by sequence, failing at the first of length zero; empty input counts as
 * valid.
 */
#include "korvend/discovery/utf8.h"

#include "protocol/utf8.h"

namespace korvend {

bool is_valid_utf8(std::string_view bytes) {
  for (std::size_t at = 0; at < bytes.size();) {
    std::size_t length = protocol::utf8_sequence_length(bytes, at);
    if (length == 0) return false;
    at += length;
  }
  return true;
}

}  // namespace korvend
