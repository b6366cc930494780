// JsonWriter: compact JSON text built front to back (no white space, commas placed by the
// writer, texts escaped minimally). Records write their fields in declared order with
// key() and the value calls; value(const Json&) writes a carried value with every
// object's members in ascending byte order of their names, a repeated name keeping its
// last value. One writer per thread; writing cannot fail.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "protocol/json/json.h"

namespace protocol {

class JsonWriter {
 public:
  JsonWriter& begin_object();
  JsonWriter& end_object();
  JsonWriter& begin_array();
  JsonWriter& end_array();
  JsonWriter& key(std::string_view name);

  JsonWriter& string(std::string_view text);
  JsonWriter& optional_string(const std::optional<std::string>& text);  // null when none
  JsonWriter& u64(std::uint64_t n);
  JsonWriter& boolean(bool b);
  JsonWriter& null();
  JsonWriter& hex(std::span<const std::uint8_t> bytes);  // lowercase hexadecimal text
  JsonWriter& value(const Json& value);
  // Inserts text that is already one compact JSON value.
  JsonWriter& raw(std::string_view json);

  const std::string& text() const { return out_; }
  std::string take() { return std::move(out_); }

 private:
  void before_value();

  std::string out_;
  bool need_comma_ = false;  // a value or member was completed in the open container
};

// Appends `text` as a JSON string: \" \\ \b \t \n \f \r, other characters below U+0020 as
// \u00xx with lowercase digits, everything else as its own bytes.
void append_json_string(std::string& out, std::string_view text);

// A double as the writer puts it: shortest text that reads back the same, with ".0" on
// whole numbers below 1e16 and an exponent beyond that ("1.5", "100.0", "1e20", "1e-7").
std::string json_double_text(double d);

// A carried value, as value() writes it.
void write_json(JsonWriter& w, const Json& value);

// The compact text of anything with a write_json rule: a record, a carried value.
template <class T>
std::string to_json_text(const T& value) {
  JsonWriter w;
  write_json(w, value);
  return w.take();
}

}  // namespace protocol
