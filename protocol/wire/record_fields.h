// A record's one list of fields: each field's JSON key, whether it may be absent, the
// member it fills and the name its debug text shows. The record's readers (from a parsed
// value, object and array form, and straight from text), its writer and its debug text all
// walk that list, so a record's fields are written down once. The value rules per member
// type (texts, booleans, unsigned integers, hexadecimal bytes, optional values, lists,
// carried JSON, nested records) are the read_json / read_text / write_json / append_debug
// overloads below and in each record's header.
//
// read_text is a shortcut for the largest replies: no tree is built for the records. It
// accepts exactly what read_json accepts and gives the same record, but reports nothing on
// failure (false), so that the caller reads the whole message again the general way, which
// gives the exact failure text. Field lists are constant data; everything here is pure,
// any thread (one JsonParser per thread).
#pragma once

#include <array>
#include <concepts>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "protocol/bytes.h"
#include "protocol/debug_text.h"
#include "protocol/json/json.h"
#include "protocol/json/json_reader.h"
#include "protocol/json/json_writer.h"
#include "protocol/result.h"
#include "protocol/wire/record_reader.h"

namespace protocol {

template <class R>
struct Field {
  std::string_view name;  // the JSON key
  Presence presence;
  std::string_view debug_name;  // the member's name in the debug text
  Status (*read)(const Json& value, JsonSource source, R& record);
  bool (*read_text)(JsonParser& p, int depth, R& record);
  void (*write)(JsonWriter& w, const R& record);  // null for a member type without a writer
  void (*debug)(std::string& out, const R& record);
};

template <class R>
struct RecordFields {
  std::string_view expected;  // "struct SignedHead", "struct variant Response::Hello"
  std::span<const Field<R>> fields;

  // The name debug texts show: "SignedHead", "Hello".
  constexpr std::string_view debug_name() const {
    return expected.substr(expected.find_last_of(" :") + 1);
  }
};

// Value rules of the member types. Failures name what was found, as record_reader.h says.
Status read_json(const Json& value, JsonSource source, std::string& out);
Status read_json(const Json& value, JsonSource source, bool& out);
Status read_json(const Json& value, JsonSource source, std::uint64_t& out);
Status read_json(const Json& value, JsonSource source, std::uint8_t& out);
Status read_json(const Json& value, JsonSource source, Bytes& out);  // hexadecimal, any length
// Exactly 64 hexadecimal digits; other lengths fail with "digest must be 32 bytes" after the
// hexadecimal decoding itself.
Status read_json(const Json& value, JsonSource source, std::array<std::uint8_t, 32>& out);
// A carried value: every object's members in ascending byte order of their names, a
// repeated name keeping its last value.
Status read_json(const Json& value, JsonSource source, Json& out);

void write_json(JsonWriter& w, const std::string& text);
void write_json(JsonWriter& w, std::same_as<bool> auto b) { w.boolean(b); }
void write_json(JsonWriter& w, std::same_as<std::uint64_t> auto n) { w.u64(n); }
void write_json(JsonWriter& w, std::same_as<std::uint8_t> auto n) { w.u64(n); }
void write_json(JsonWriter& w, const Bytes& bytes);
void write_json(JsonWriter& w, const std::array<std::uint8_t, 32>& bytes);

void append_debug(std::string& out, const std::string& text);  // "text"
void append_debug(std::string& out, std::same_as<bool> auto b) { out += b ? "true" : "false"; }
void append_debug(std::string& out, std::same_as<std::uint64_t> auto n) { out += std::to_string(n); }
void append_debug(std::string& out, std::same_as<std::uint8_t> auto n) { out += std::to_string(n); }
void append_debug(std::string& out, const Bytes& bytes);  // [1, 2]
void append_debug(std::string& out, const std::array<std::uint8_t, 32>& bytes);
// Null, Bool(true), Number(1.5), String("x"), Array [..], Object {"name": ..}.
void append_debug(std::string& out, const Json& value);

// The same rules straight from text at `depth`, for a reply. Any type falls back to its
// read_json rule on the parsed value; texts, optional values, lists and records in object
// form are read without a tree.
template <class T>
bool read_text(JsonParser& p, int depth, T& out) {
  Result<Json> value = p.value(depth);
  return value && read_json(*value, JsonSource::reply, out);
}
bool read_text(JsonParser& p, int depth, std::string& out);
// A carried value parsed once and put in order in place, without the copy that
// read_json makes of a value it is lent.
bool read_text(JsonParser& p, int depth, Json& out);

template <class T>
bool read_text(JsonParser& p, int depth, std::optional<T>& out) {
  if (p.peek() == 'n') {
    Result<Json> value = p.value(depth);
    if (!value || !value->is_null()) return false;
    out.reset();
    return true;
  }
  T read{};
  if (!read_text(p, depth, read)) return false;
  out = std::move(read);
  return true;
}

template <class T>
bool read_text(JsonParser& p, int depth, std::vector<T>& out) {
  if (p.peek() != '[' || depth >= JsonParser::kMaxDepth) return false;
  p.skip();
  out.clear();
  if (p.peek() == ']') {
    p.skip();
    return true;
  }
  while (true) {
    if (!read_text(p, depth + 1, out.emplace_back())) return false;
    int c = p.peek();
    if (c == ']') {
      p.skip();
      return true;
    }
    if (c != ',') return false;
    p.skip();
  }
}

template <class T>
concept JsonWritable = requires(JsonWriter& w, const T& value) { write_json(w, value); };

// Null (or absent, where the field allows) reads as none; none is written as null and shows
// as None, a value as Some(..).
template <class T>
Status read_json(const Json& value, JsonSource source, std::optional<T>& out) {
  if (value.is_null()) {
    out.reset();
    return ok_status();
  }
  T read{};
  if (Status s = read_json(value, source, read); !s) return s;
  out = std::move(read);
  return ok_status();
}

template <JsonWritable T>
void write_json(JsonWriter& w, const std::optional<T>& value) {
  if (value) {
    write_json(w, *value);
  } else {
    w.null();
  }
}

template <class T>
void append_debug(std::string& out, const std::optional<T>& value) {
  if (!value) {
    out += "None";
    return;
  }
  out += "Some(";
  append_debug(out, *value);
  out += ")";
}

// A JSON array read element by element; the first failing element ends the read.
template <class T>
Status read_json(const Json& value, JsonSource source, std::vector<T>& out) {
  const JsonArray* items = value.array();
  if (items == nullptr) return invalid_type(value, "a sequence");
  std::vector<T> read(items->size());
  for (std::size_t i = 0; i < items->size(); ++i) {
    if (Status s = read_json((*items)[i], source, read[i]); !s) return s;
  }
  out = std::move(read);
  return ok_status();
}

template <JsonWritable T>
void write_json(JsonWriter& w, const std::vector<T>& items) {
  w.begin_array();
  for (const T& item : items) write_json(w, item);
  w.end_array();
}

template <class T>
void append_debug(std::string& out, const std::vector<T>& items) {
  out += "[";
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0) out += ", ";
    append_debug(out, items[i]);
  }
  out += "]";
}

template <class M>
struct MemberPointer;
template <class R, class T>
struct MemberPointer<T R::*> {
  using Record = R;
  using Type = T;
};

// The entry of one member: field<&Nic::is_virtual>("virtual", Presence::defaulted, "is_virtual").
// The debug name is the key unless given.
template <auto member>
constexpr Field<typename MemberPointer<decltype(member)>::Record> field(
    std::string_view name, Presence presence = Presence::required, std::string_view debug_name = {}) {
  using R = typename MemberPointer<decltype(member)>::Record;
  using T = typename MemberPointer<decltype(member)>::Type;
  void (*write)(JsonWriter&, const R&) = nullptr;
  if constexpr (JsonWritable<T>) write = [](JsonWriter& w, const R& r) { write_json(w, r.*member); };
  return {name,
          presence,
          debug_name.empty() ? name : debug_name,
          [](const Json& value, JsonSource source, R& r) { return read_json(value, source, r.*member); },
          [](JsonParser& p, int depth, R& r) { return read_text(p, depth, r.*member); },
          write,
          [](std::string& out, const R& r) { append_debug(out, r.*member); }};
}

// Reads `value` into `out` by the record's fields; absent fields keep out's values.
template <class R>
Status read_record(const Json& value, const RecordFields<R>& record, JsonSource source, R& out) {
  return read_fields(value, record.expected, {}, record.fields, source,
                     [&](std::size_t i, const Json& field) { return record.fields[i].read(field, source, out); });
}

// The members of an object straight from text (see above), from just after its '{', or
// with `after_member` just after a member that the caller read, up to and with its '}'. A
// key named `refused` fails; other keys the record does not declare are parsed and dropped.
// False also for a repeated declared key or an absent required one.
template <class R>
bool read_members_text(JsonParser& p, int depth, const RecordFields<R>& record, R& out, bool after_member,
                       std::string_view refused = {}) {
  const std::span<const Field<R>> fields = record.fields;
  std::uint32_t seen = 0;
  std::string name;
  std::size_t expected = 0;  // keys usually come in declared order: try the next one first
  int c = p.peek();
  bool more = c != '}';
  if (more && after_member) {
    if (c != ',') return false;
    p.skip();
    c = p.peek();
  }
  while (more) {
    if (c != '"' || !p.string_into(name) || name == refused || !p.colon()) return false;
    std::size_t i = expected;
    if (i >= fields.size() || fields[i].name != name) {
      i = 0;
      while (i < fields.size() && fields[i].name != name) ++i;
    }
    expected = i + 1;
    if (i == fields.size()) {
      if (!p.value(depth + 1)) return false;
    } else {
      if (seen & (std::uint32_t{1} << i)) return false;
      seen |= std::uint32_t{1} << i;
      if (!fields[i].read_text(p, depth + 1, out)) return false;
    }
    c = p.peek();
    more = c != '}';
    if (more) {
      if (c != ',') return false;
      p.skip();
      c = p.peek();
    }
  }
  p.skip();  // '}'
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (!(seen & (std::uint32_t{1} << i)) && fields[i].presence == Presence::required) return false;
  }
  return true;
}

// A record straight from text: the object form by the record's fields, any other value by
// read_record on the parsed value.
template <class R>
bool read_record_text(JsonParser& p, int depth, const RecordFields<R>& record, R& out) {
  if (p.peek() != '{') {
    Result<Json> value = p.value(depth);
    return value && read_record(*value, record, JsonSource::reply, out);
  }
  if (depth >= JsonParser::kMaxDepth) return false;
  p.skip();
  return read_members_text(p, depth, record, out, false);
}

// The record's members into the open object: every field, in the list's order.
template <class R>
void write_fields(JsonWriter& w, const RecordFields<R>& record, const R& r) {
  for (const Field<R>& f : record.fields) {
    w.key(f.name);
    f.write(w, r);
  }
}

// {"key":value,...}
template <class R>
void write_record(JsonWriter& w, const RecordFields<R>& record, const R& r) {
  w.begin_object();
  write_fields(w, record, r);
  w.end_object();
}

// The record's JSON keys, in the order write_record writes them.
template <class R>
std::vector<std::string_view> field_keys(const RecordFields<R>& record) {
  std::vector<std::string_view> keys;
  for (const Field<R>& f : record.fields) keys.push_back(f.name);
  return keys;
}

// Name { field: value, ... }, or the name alone for a record without fields.
template <class R>
void append_record_debug(std::string& out, const RecordFields<R>& record, const R& r) {
  out += record.debug_name();
  if (record.fields.empty()) return;
  out += " { ";
  for (std::size_t i = 0; i < record.fields.size(); ++i) {
    if (i > 0) out += ", ";
    out += record.fields[i].debug_name;
    out += ": ";
    record.fields[i].debug(out, r);
  }
  out += " }";
}

}  // namespace protocol
