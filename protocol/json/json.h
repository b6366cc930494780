// Json: one JSON value held without loss: integers keep whether they were unsigned or
// negative, fractions stay doubles, and object members keep their text order and any
// repeated names. Plain value type; any thread, no shared state.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace protocol {

struct Json;
struct JsonMember;
using JsonArray = std::vector<Json>;
using JsonObject = std::vector<JsonMember>;

// An integer beyond what uint64_t and int64_t hold (above 2^64 - 1 or below INT64_MIN),
// held as written ("-18446744073709551615", "18446744073709551616"): it is still an
// integer, so a tag or a u8 field refuses it as an integer out of range, naming it exactly.
struct JsonLargeInteger {
  std::string text;

  friend bool operator==(const JsonLargeInteger&, const JsonLargeInteger&) = default;
};

struct Json {
  // An integer (written without fraction or exponent) from 0 to 2^64 - 1 is held as
  // uint64_t, "-0" included; a negative one as int64_t; one beyond both as
  // JsonLargeInteger. A number written with a fraction or exponent as double.
  using Value = std::variant<std::nullptr_t, bool, std::uint64_t, std::int64_t, double,
                             std::string, JsonArray, JsonObject, JsonLargeInteger>;
  Value value;

  // Defined below, once JsonMember is complete.
  Json();
  Json(std::nullptr_t);
  Json(bool b);
  Json(std::uint64_t n);
  Json(std::int64_t n);  // non-negative values become uint64_t
  Json(double d);
  Json(JsonLargeInteger n);
  Json(std::string text);
  Json(std::string_view text);
  Json(const char* text);
  Json(JsonArray items);
  Json(JsonObject members);

  bool is_null() const { return std::holds_alternative<std::nullptr_t>(value); }
  const bool* boolean() const { return std::get_if<bool>(&value); }
  const std::string* string() const { return std::get_if<std::string>(&value); }
  const JsonArray* array() const { return std::get_if<JsonArray>(&value); }
  const JsonObject* object() const { return std::get_if<JsonObject>(&value); }

  // The value of the last member called `name`; nullptr when there is none or this is no object.
  const Json* find(std::string_view name) const;

  friend bool operator==(const Json&, const Json&) = default;
};

struct JsonMember {
  std::string name;
  Json value;

  friend bool operator==(const JsonMember&, const JsonMember&) = default;
};

inline Json::Json() : value(nullptr) {}
inline Json::Json(std::nullptr_t) : value(nullptr) {}
inline Json::Json(bool b) : value(b) {}
inline Json::Json(std::uint64_t n) : value(n) {}
inline Json::Json(double d) : value(d) {}
inline Json::Json(JsonLargeInteger n) : value(std::move(n)) {}
inline Json::Json(std::string text) : value(std::move(text)) {}
inline Json::Json(std::string_view text) : value(std::string(text)) {}
inline Json::Json(const char* text) : value(std::string(text)) {}
inline Json::Json(JsonArray items) : value(std::move(items)) {}
inline Json::Json(JsonObject members) : value(std::move(members)) {}

// The members of an object as a carried value holds them: ascending byte order of the
// names, a repeated name keeping its last value. Returns indexes into `members`.
std::vector<std::size_t> sorted_member_order(const JsonObject& members);

// Rewrites every object inside `value` into that order, dropping overwritten members.
void sort_members(Json& value);

}  // namespace protocol
