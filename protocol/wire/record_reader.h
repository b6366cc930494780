// Reading records out of parsed JSON values: the reader's failure texts, the field value
// rules (texts, booleans, unsigned integers, hexadecimal byte strings, lists) and the two
// forms of a record (an object by keys, an array by position). Pure; any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "protocol/bytes.h"
#include "protocol/json/json.h"
#include "protocol/result.h"

namespace protocol {

// Where a value came from. Only the failure text of an over-long array form differs: a
// reply's record says "N elements in sequence", a page argument "fewer elements in array".
enum class JsonSource : std::uint8_t { reply, argument };

// What failure texts say was found: null, boolean `true`, integer `5`,
// floating point `1.5`, string "x", sequence, map.
std::string json_found_text(const Json& found);

Failure invalid_type(const Json& found, std::string_view expected);
Failure invalid_value(const Json& found, std::string_view expected);
Failure missing_field(std::string_view name);
Failure duplicate_field(std::string_view name);
// "unknown variant `x`, expected one of `a`, `b`, `c`" (two names: "`a` or `b`").
Failure unknown_variant(std::string_view value, std::span<const std::string_view> names);
Failure invalid_length(std::size_t length, std::string_view expected);

Result<std::string> read_string(const Json& value);
Result<std::optional<std::string>> read_optional_string(const Json& value);  // null: none
Result<bool> read_bool(const Json& value);
Result<std::uint64_t> read_u64(const Json& value);
Result<std::uint8_t> read_u8(const Json& value);
Result<Bytes> read_hex(const Json& value);  // a string of hexadecimal digits, any length

// Moves a successfully read value into `slot`, or passes the failure on.
template <class T>
Status store(T& slot, Result<T> read) {
  if (!read) return read.failure();
  slot = std::move(read).value();
  return ok_status();
}

enum class Presence : std::uint8_t {
  required,   // must be present in both forms
  optional,   // may be absent from an object (none); the array form still needs its element
  defaulted,  // may be absent from an object and from the end of the array form
};

struct RecordField {
  std::string_view name;
  Presence presence;
};

struct RecordShape {
  std::string_view expected;     // "struct SignedHead": what a value of another type fails naming
  std::string_view array_short;  // what a short array form fails naming; empty: "<expected> with N elements"
  std::span<const RecordField> fields;
};

// "N elements in sequence", "struct SignedHead with 7 elements": lengths as failures name them.
std::string elements_in_sequence(std::size_t n);
std::string with_elements(std::string_view expected, std::size_t n);

// Reads `value` as an object (each declared key once, others skipped, in text order) or as
// an array (field values by position) and calls read_field(index, field_value) for every
// field given. Absent fields are left as the record's defaults; the first absent required
// field in declared order fails. `fields` is any list of entries with a name and a presence
// (at most 32).
template <class Fields, class ReadField>
Status read_fields(const Json& value, std::string_view expected, std::string_view array_short,
                   const Fields& fields, JsonSource source, ReadField&& read_field) {
  if (const JsonObject* members = value.object()) {
    std::uint32_t seen = 0;
    for (const JsonMember& member : *members) {
      std::size_t i = 0;
      while (i < fields.size() && fields[i].name != member.name) ++i;
      if (i == fields.size()) continue;
      if (seen & (std::uint32_t{1} << i)) return duplicate_field(fields[i].name);
      seen |= std::uint32_t{1} << i;
      if (Status s = read_field(i, member.value); !s) return s;
    }
    for (std::size_t i = 0; i < fields.size(); ++i) {
      if (!(seen & (std::uint32_t{1} << i)) && fields[i].presence == Presence::required) {
        return missing_field(fields[i].name);
      }
    }
    return ok_status();
  }
  if (const JsonArray* items = value.array()) {
    for (std::size_t i = 0; i < fields.size(); ++i) {
      if (i >= items->size()) {
        if (fields[i].presence == Presence::defaulted) continue;
        return invalid_length(i, array_short.empty() ? with_elements(expected, fields.size())
                                                     : std::string(array_short));
      }
      if (Status s = read_field(i, (*items)[i]); !s) return s;
    }
    if (items->size() > fields.size()) {
      return invalid_length(items->size(), source == JsonSource::reply
                                               ? elements_in_sequence(fields.size())
                                               : std::string("fewer elements in array"));
    }
    return ok_status();
  }
  return invalid_type(value, expected);
}

template <class F>
Status read_record(const Json& value, const RecordShape& shape, JsonSource source, F&& read_field) {
  return read_fields(value, shape.expected, shape.array_short, shape.fields, source, read_field);
}

// A record (or any value) by its read_json rule, which each record's header declares:
// from_json<HostInfo>(value).
template <class T>
Result<T> from_json(const Json& value, JsonSource source = JsonSource::reply) {
  T out{};
  if (Status s = read_json(value, source, out); !s) return s.failure();
  return out;
}

// A tagged enum read by its tag: the variant's index and the value that holds its fields
// (an object of the other members, or an array of the elements after the tag).
struct TaggedValue {
  std::size_t variant;
  Json fields;
};

struct TaggedShape {
  std::string_view tag;       // "kind"
  std::string_view expected;  // "internally tagged enum FirewallConfig"
  std::span<const std::string_view> variants;
};

// From a reply a tag may also be given as the variant's number.
Result<TaggedValue> read_tagged(const Json& value, const TaggedShape& shape, JsonSource source);

}  // namespace protocol
