/*
 * Gives the field tables their rules for single values: how each member type is read from a parsed
 * value or straight from text, written, and shown in debug text. The simple reads pass a reader's
 * result through store, which assigns only on success. Carried JSON is put in member order on both
 * read paths, so they give the same value.
 */
#include "protocol/wire/record_fields.h"

#include <algorithm>

namespace protocol {

Status read_json(const Json& value, JsonSource, std::string& out) { return store(out, read_string(value)); }
Status read_json(const Json& value, JsonSource, bool& out) { return store(out, read_bool(value)); }
Status read_json(const Json& value, JsonSource, std::uint64_t& out) { return store(out, read_u64(value)); }
Status read_json(const Json& value, JsonSource, std::uint8_t& out) { return store(out, read_u8(value)); }
Status read_json(const Json& value, JsonSource, Bytes& out) { return store(out, read_hex(value)); }

Status read_json(const Json& value, JsonSource, std::array<std::uint8_t, 32>& out) {
  Result<Bytes> bytes = read_hex(value);
  if (!bytes) return bytes.failure();
  // The length must be checked before the copy, which writes as many bytes as were decoded into a
  // fixed array of 32. On either failure the old digest stays.
  if (bytes->size() != out.size()) return fail("digest must be 32 bytes");
  std::copy(bytes->begin(), bytes->end(), out.begin());
  return ok_status();
}

Status read_json(const Json& value, JsonSource, Json& out) {
  // The source is only lent, so the copy is what gets sorted.
  out = value;
  sort_members(out);
  return ok_status();
}

// A value that does not start with a quote, such as null or 5, gives false here and leaves the
// wording of the failure to the general read.
bool read_text(JsonParser& p, int, std::string& out) { return p.peek() == '"' && p.string_into(out).ok(); }

bool read_text(JsonParser& p, int depth, Json& out) {
  Result<Json> value = p.value(depth);
  if (!value) return false;
  out = std::move(value).value();
  sort_members(out);
  return true;
}

void write_json(JsonWriter& w, const std::string& text) { w.string(text); }
void write_json(JsonWriter& w, const Bytes& bytes) { w.hex(bytes); }
void write_json(JsonWriter& w, const std::array<std::uint8_t, 32>& bytes) { w.hex(bytes); }

void append_debug(std::string& out, const std::string& text) { append_debug_quoted(out, text); }
void append_debug(std::string& out, const Bytes& bytes) { append_debug_bytes(out, bytes); }
void append_debug(std::string& out, const std::array<std::uint8_t, 32>& bytes) { append_debug_bytes(out, bytes); }

void append_debug(std::string& out, const Json& value) {
  struct Visitor {
    std::string& out;
    void operator()(std::nullptr_t) { out += "Null"; }
    void operator()(bool b) { out += b ? "Bool(true)" : "Bool(false)"; }
    void operator()(std::uint64_t n) { out += "Number(" + std::to_string(n) + ")"; }
    void operator()(std::int64_t n) { out += "Number(" + std::to_string(n) + ")"; }
    // The JSON text keeps 1.5 as it is, where std::to_string would give 1.500000.
    void operator()(double d) { out += "Number(" + to_json_text(Json(d)) + ")"; }
    void operator()(const JsonLargeInteger& n) { out += "Number(" + n.text + ")"; }
    void operator()(const std::string& s) {
      out += "String(";
      append_debug_quoted(out, s);
      out += ")";
    }
    void operator()(const JsonArray& items) {
      out += "Array ";
      // The list overload adds the brackets and comes back here for each element: [1,"a"] shows as
      // Array [Number(1), String("a")].
      append_debug(out, items);
    }
    void operator()(const JsonObject& members) {
      out += "Object {";
      bool first = true;
      // Walks indexes in sorted order, so the members of the const value stay where they are.
      for (std::size_t i : sorted_member_order(members)) {
        if (!first) out += ", ";
        first = false;
        append_debug_quoted(out, members[i].name);
        out += ": ";
        append_debug(out, members[i].value);
      }
      out += "}";
    }
  };
  std::visit(Visitor{out}, value.value);
}

}  // namespace protocol
