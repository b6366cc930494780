// Reading JSON text into Json values. parse_json() reads one whole text; JsonParser is the
// token-level reader beneath it, used by readers that must judge parts of a message while
// the text is still being read (the reply reader checks the "op" tag as soon as it is met).
// Failures found in the text end with " at line L column C". Containers nest at most 127
// levels deep; the 128th fails with "recursion limit exceeded". One parser per thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "protocol/json/json.h"
#include "protocol/result.h"

namespace protocol {

// One JSON value with optional JSON white space around it; objects keep their members in
// text order, repeated names included.
Result<Json> parse_json(std::string_view text);

class JsonParser {
 public:
  static constexpr int kMaxDepth = 128;

  explicit JsonParser(std::string_view text) : text_(text) {}

  // Skips JSON white space and returns the next byte, or -1 at the end of the text.
  int peek() {
    while (at_ < text_.size()) {
      char c = text_[at_];
      if (c != ' ' && c != '\t' && c != '\n' && c != '\r') return static_cast<unsigned char>(c);
      ++at_;
    }
    return -1;
  }
  void skip() { ++at_; }

  // One value at `depth`: a container opened here is at that nesting level (the message's
  // own object or array is level 1).
  Result<Json> value(int depth);
  // A string token; the next byte must be its opening quotation mark.
  Result<std::string> string_token();
  // The same into `out`, replacing what it held (its buffer is reused).
  Status string_into(std::string& out);
  // The ':' between a member's name and its value.
  Status colon();

  // `text` plus the position of the next byte (syntax errors point at what was found).
  Failure error_at_next(std::string_view text) const;
  // `text` plus the position just after what has been read.
  Failure error_here(std::string_view text) const;

 private:
  Result<Json> number();
  Result<Json> container_array(int depth);
  Result<Json> container_object(int depth);
  Status literal(std::string_view rest);
  Failure positioned(std::string_view text, std::size_t index) const;

  std::string_view text_;
  std::size_t at_ = 0;
  // Members and items of the containers being read, innermost last.
  std::vector<Json> item_stack_;
  std::vector<JsonMember> member_stack_;
};

}  // namespace protocol
