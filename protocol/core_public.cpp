/*
 * Moves the pair of public keys between JSON, where both are hex strings, and their byte form.
 * Text goes through parse_json, then the same table-driven reader as an already parsed value, and
 * either step's failure is returned unchanged.
 */
#include "protocol/core_public.h"

#include "protocol/debug_text.h"
#include "protocol/json_reader.h"

namespace protocol {
namespace {

constexpr RecordField kFields[] = {{"ed25519", Presence::required},
                                 {"ml_dsa_65", Presence::required}};
constexpr RecordShape kShape = {"struct CorePublic", "struct CorePublic with 2 elements", kFields};

}  // namespace

Result<CorePublic> core_public_from_json(const Json& value, JsonSource source) {
  CorePublic keys;
  Status s = read_record(value, kShape, source, [&](std::size_t i, const Json& field) {
    // Index 0 is ed25519 and the other is ml_dsa_65, following kFields. Key length is not tested
    // in this callback; ed25519_verify and ml_dsa_65_verify give false for a wrong size.
    return store(i == 0 ? keys.ed25519 : keys.ml_dsa_65, read_hex(field));
  });
  if (!s) return s.failure();
  return keys;
}

Result<CorePublic> core_public_from_text(std::string_view text) {
  Result<Json> value = parse_json(text);
  if (!value) return value.failure();
  return core_public_from_json(*value);
}

void write_json(JsonWriter& w, const CorePublic& keys) {
  w.begin_object().key("ed25519").hex(keys.ed25519).key("ml_dsa_65").hex(keys.ml_dsa_65).end_object();
}

std::string core_public_to_json(const CorePublic& keys) {
  JsonWriter w;
  write_json(w, keys);
  return w.take();
}

void append_debug(std::string& out, const CorePublic& keys) {
  out += "CorePublic { ed25519: ";
  append_debug_bytes(out, keys.ed25519);
  out += ", ml_dsa_65: ";
  append_debug_bytes(out, keys.ml_dsa_65);
  out += " }";
}

}  // namespace protocol
