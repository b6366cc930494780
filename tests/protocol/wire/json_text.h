// Test helper: a JSON text parsed into a Json value (an empty value and a test failure
// when the text does not parse).
#pragma once

#include <gtest/gtest.h>

#include <string_view>

#include "protocol/json/json_reader.h"

namespace protocol {

inline Json json_text(std::string_view text) {
  Result<Json> value = parse_json(text);
  EXPECT_TRUE(value.ok()) << text << ": " << value.error();
  return value.ok() ? std::move(value).value() : Json();
}

// The failure text of a reader, or "ok" when it succeeded.
template <class T>
std::string failure_of(const Result<T>& result) {
  return result.ok() ? std::string("ok") : result.error();
}

// The debug text of what a reader read, or its failure text.
template <class T>
std::string debug_or_failure(const Result<T>& result) {
  if (!result.ok()) return result.error();
  std::string out;
  append_debug(out, result.value());
  return out;
}

}  // namespace protocol
