/*
 * Writes, reads and debug-prints Thresholds through one shared field table, so the three forms
 * cover the same fields.
 */
#include "protocol/wire/thresholds.h"

#include "protocol/wire/record_fields.h"

namespace protocol {
namespace {

// The strings are the JSON keys; changing one alters both what is written and what is accepted.
constexpr Field<Thresholds> kFields[] = {
    field<&Thresholds::ask_from>("ask_from"),
    field<&Thresholds::deny_from>("deny_from"),
};
constexpr RecordFields<Thresholds> kRecord = {"struct Thresholds", kFields};

}  // namespace

void write_json(JsonWriter& w, const Thresholds& t) { write_record(w, kRecord, t); }

Status read_json(const Json& value, JsonSource source, Thresholds& out) {
  return read_record(value, kRecord, source, out);
}

void append_debug(std::string& out, const Thresholds& t) { append_record_debug(out, kRecord, t); }

}  // namespace protocol
