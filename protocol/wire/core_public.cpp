/*
 * Reads and writes a pair of public keys through one field table, so the JSON reader, the JSON
 * writer and the debug text agree on names and order. Whole texts go through parse_json first, and
 * its failure is returned before any field is looked at.
 */
#include "protocol/wire/core_public.h"

#include "protocol/json/json_reader.h"
#include "protocol/wire/record_fields.h"

namespace protocol {
namespace {

constexpr Field<CorePublic> kFields[] = {
    field<&CorePublic::ed25519>("ed25519"),
    field<&CorePublic::ml_dsa_65>("ml_dsa_65"),
};
constexpr RecordFields<CorePublic> kRecord = {"struct CorePublic", kFields};

}  // namespace

Status read_json(const Json& value, JsonSource source, CorePublic& out) {
  return read_record(value, kRecord, source, out);
}

Result<CorePublic> core_public_from_text(std::string_view text) {
  Result<Json> value = parse_json(text);
  if (!value) return value.failure();
  return from_json<CorePublic>(*value);
}

void write_json(JsonWriter& w, const CorePublic& keys) { write_record(w, kRecord, keys); }

void append_debug(std::string& out, const CorePublic& keys) { append_record_debug(out, kRecord, keys); }

}  // namespace protocol
