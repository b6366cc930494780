/*
 * Turns one record into JSON and back by walking a single constant field table, so that reading,
 * writing, the key list and the debug text share the same names and order.
 */
#include "protocol/wire/pending_ask.h"

#include "protocol/wire/record_fields.h"

namespace protocol {
namespace {

// The order is part of the format: keys are written in it, and the array form fills members by
// position, so element 0 becomes id.
constexpr Field<PendingAsk> kFields[] = {
    field<&PendingAsk::id>("id"),
    field<&PendingAsk::session>("session"),
    field<&PendingAsk::tool>("tool"),
    field<&PendingAsk::reason>("reason"),
    field<&PendingAsk::host>("host"),
    field<&PendingAsk::created_at_ms>("created_at_ms"),
};
constexpr RecordFields<PendingAsk> kRecord = {"struct PendingAsk", kFields};

}  // namespace

Status read_json(const Json& value, JsonSource source, PendingAsk& out) {
  return read_record(value, kRecord, source, out);
}

void write_json(JsonWriter& w, const PendingAsk& ask) { write_record(w, kRecord, ask); }
std::vector<std::string_view> record_keys(std::type_identity<PendingAsk>) { return field_keys(kRecord); }

void append_debug(std::string& out, const PendingAsk& ask) { append_record_debug(out, kRecord, ask); }

}  // namespace protocol
