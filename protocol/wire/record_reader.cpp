/*
 * Turns parsed JSON into plain values or into a failure whose text names both what was found and
 * what was expected. The typed readers test which alternative the value holds and hand mismatches
 * to the failure builders, which share one description of the found value. Tagged enums are split
 * here into a variant index and the remaining fields, which the caller then reads as a record of
 * their own. Nothing is kept between calls.
 */
#include "protocol/wire/record_reader.h"

#include <charconv>

#include "protocol/debug_text.h"
#include "protocol/json/json_writer.h"

namespace protocol {
namespace {

// Written without fraction or exponent, and within what the reader holds as an integer.
bool is_integer(const Json& value) {
  // An integer may sit in any of three alternatives, and all must be tested; a value held as a
  // double does not count.
  return std::holds_alternative<std::uint64_t>(value.value) ||
         std::holds_alternative<std::int64_t>(value.value) ||
         std::holds_alternative<JsonLargeInteger>(value.value);
}

// A reply may name a variant by its number; a page argument only by its name, so there any
// other value, whatever its type, is an unknown variant (named by its JSON text).
Result<std::size_t> read_tag_value(const Json& tag, const TaggedShape& shape, JsonSource source) {
  if (const std::string* name = tag.string()) {
    // Names match exactly, including case, and the position found is the variant's index.
    for (std::size_t i = 0; i < shape.variants.size(); ++i) {
      if (shape.variants[i] == *name) return i;
    }
    return unknown_variant(*name, shape.variants);
  }
  // This must come before the number rules, or an argument could choose a variant by index. The
  // number 0 fails here as unknown variant `0`.
  if (source == JsonSource::argument) return unknown_variant(to_json_text(tag), shape.variants);
  if (const auto* index = std::get_if<std::uint64_t>(&tag.value)) {
    // With three variants, 2 picks the last one, while 3 falls through to the range failure below,
    // as do negative and very large integers.
    if (*index < shape.variants.size()) return static_cast<std::size_t>(*index);
  }
  if (is_integer(tag)) {
    return invalid_value(tag, "variant index 0 <= i < " + std::to_string(shape.variants.size()));
  }
  return invalid_type(tag, "variant identifier");
}

}  // namespace

// Arrays and objects are named by kind alone, so their contents do not enter a failure text;
// strings are quoted in full.
std::string json_found_text(const Json& found) {
  struct Visitor {
    std::string operator()(std::nullptr_t) { return "null"; }
    std::string operator()(bool b) { return b ? "boolean `true`" : "boolean `false`"; }
    std::string operator()(std::uint64_t n) { return "integer `" + std::to_string(n) + "`"; }
    std::string operator()(std::int64_t n) { return "integer `" + std::to_string(n) + "`"; }
    std::string operator()(double d) { return "floating point `" + json_double_text(d) + "`"; }
    std::string operator()(const JsonLargeInteger& n) { return "integer `" + n.text + "`"; }
    std::string operator()(const std::string& s) { return "string " + debug_quoted(s); }
    std::string operator()(const JsonArray&) { return "sequence"; }
    std::string operator()(const JsonObject&) { return "map"; }
  };
  return std::visit(Visitor{}, found.value);
}

std::string elements_in_sequence(std::size_t n) {
  return std::to_string(n) + (n == 1 ? " element in sequence" : " elements in sequence");
}

std::string with_elements(std::string_view expected, std::size_t n) {
  return std::string(expected) + " with " + std::to_string(n) + (n == 1 ? " element" : " elements");
}

// For a value of the wrong kind; invalid_value is for the right kind out of range. Read as u8, "x"
// is an invalid type, 300 an invalid value.
Failure invalid_type(const Json& found, std::string_view expected) {
  return fail("invalid type: " + json_found_text(found) + ", expected " + std::string(expected));
}

Failure invalid_value(const Json& found, std::string_view expected) {
  return fail("invalid value: " + json_found_text(found) + ", expected " + std::string(expected));
}

Failure missing_field(std::string_view name) {
  return fail("missing field `" + std::string(name) + "`");
}

Failure duplicate_field(std::string_view name) {
  return fail("duplicate field `" + std::string(name) + "`");
}

Failure unknown_variant(std::string_view value, std::span<const std::string_view> names) {
  std::string text = "unknown variant `" + std::string(value) + "`, expected ";
  if (names.empty()) return fail(text + "no variants");  // never the case for our enums
  // Exactly two names are joined by "or"; longer lists take the comma form below.
  if (names.size() == 2) {
    return fail(text + "`" + std::string(names[0]) + "` or `" + std::string(names[1]) + "`");
  }
  text += "one of ";
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) text += ", ";
    text += "`" + std::string(names[i]) + "`";
  }
  return fail(text);
}

Failure invalid_length(std::size_t length, std::string_view expected) {
  return fail("invalid length " + std::to_string(length) + ", expected " + std::string(expected));
}

Result<std::string> read_string(const Json& value) {
  if (const std::string* s = value.string()) return *s;
  return invalid_type(value, "a string");
}

Result<std::optional<std::string>> read_optional_string(const Json& value) {
  // Null is a successful read of none, so it has to be caught before the string test turns it into
  // a failure.
  if (value.is_null()) return std::optional<std::string>();
  if (const std::string* s = value.string()) return std::optional<std::string>(*s);
  return invalid_type(value, "a string");
}

Result<bool> read_bool(const Json& value) {
  if (const bool* b = value.boolean()) return *b;
  return invalid_type(value, "a boolean");
}

// Negative integers are integers of the wrong value; fractions, exponents and integers
// above 2^64 - 1 are of the wrong type, the last named as the fraction they come to.
Result<std::uint64_t> read_u64(const Json& value) {
  if (const auto* n = std::get_if<std::uint64_t>(&value.value)) return *n;
  // A large integer with a minus sign skips this branch and is reported by is_integer below as an
  // invalid value, just like -5.
  if (const auto* large = std::get_if<JsonLargeInteger>(&value.value); large && large->text.front() != '-') {
    double d = 0;
    std::from_chars(large->text.data(), large->text.data() + large->text.size(), d);
    return invalid_type(Json(d), "u64");
  }
  if (is_integer(value)) return invalid_value(value, "u64");
  return invalid_type(value, "u64");
}

Result<std::uint8_t> read_u8(const Json& value) {
  if (const auto* n = std::get_if<std::uint64_t>(&value.value)) {
    // 255 is the last value accepted; 256 falls through and fails as an invalid value. Integers
    // above 2^64 - 1 also keep their digits in that text, unlike in read_u64.
    if (*n <= 0xff) return static_cast<std::uint8_t>(*n);
  }
  if (is_integer(value)) return invalid_value(value, "u8");
  return invalid_type(value, "u8");
}

Result<Bytes> read_hex(const Json& value) {
  const std::string* s = value.string();
  if (s == nullptr) return invalid_type(value, "a string");
  // Failures have two sources: a value that is no string is named above, while bad digits give the
  // failure of from_hex.
  return from_hex(*s);
}

// Splits the tag from the fields without changing the value. {"a":1,"kind":"x"} with tag "kind"
// gives the index of "x" and {"a":1}; the array ["x",7,8] gives the same index and [7,8].
Result<TaggedValue> read_tagged(const Json& value, const TaggedShape& shape, JsonSource source) {
  if (const JsonObject* members = value.object()) {
    std::optional<std::size_t> variant;
    JsonObject rest;
    for (const JsonMember& member : *members) {
      if (member.name != shape.tag) {
        // Other members are copied in text order with repeats kept, so a later read_fields can
        // still report a duplicate field.
        rest.push_back(member);
        continue;
      }
      // Tested before the second tag is read, so a repeat is reported as a duplicate even if its
      // value is also bad.
      if (variant) return duplicate_field(shape.tag);
      Result<std::size_t> index = read_tag_value(member.value, shape, source);
      if (!index) return index.failure();
      variant = *index;
    }
    // The tag may stand anywhere in the object, so its absence is known only after the whole walk.
    if (!variant) return missing_field(shape.tag);
    return TaggedValue{*variant, Json(std::move(rest))};
  }
  if (const JsonArray* items = value.array()) {
    // Both front() and begin() + 1 below need at least one element.
    if (items->empty()) return missing_field(shape.tag);
    Result<std::size_t> index = read_tag_value(items->front(), shape, source);
    if (!index) return index.failure();
    // Dropping the tag shifts positions down by one, so the first field's value is element 0
    // again, where read_fields looks for it.
    return TaggedValue{*index, Json(JsonArray(items->begin() + 1, items->end()))};
  }
  return invalid_type(value, shape.expected);
}

}  // namespace protocol
