/*
 * Reads a RecordEvent from JSON, writes its debug text and names its kind. Reading dispatches on
 * the field's index in kFields.
 */
#include "protocol/record_event.h"

#include "protocol/debug_text.h"

namespace protocol {
namespace {

// Positions match the cases in record_event_from_json; reordering the table alone would store
// values in the wrong fields.
constexpr RecordField kFields[] = {
    {"seq", Presence::required},
    {"timestamp_ms", Presence::required},
    {"kind", Presence::required},
    {"payload", Presence::required},
};
constexpr RecordShape kShape = {"struct RecordEvent", "struct RecordEvent with 4 elements", kFields};

// Entry n holds the name of kind n + 1: kind 1 is "ProxyRequest" and kind 10 is "Configured".
constexpr std::string_view kKindNames[] = {
    "ProxyRequest", "ProxyResponse", "HookRequest", "Decision", "Alert",
    "LogOpened",    "Paired",        "Contained",   "Released", "Configured",
};

}  // namespace

std::string_view event_kind_name(std::uint8_t kind) {
  // Kinds outside 1 to 10 give an empty view; without this, kind 0 would index before the table.
  if (kind < 1 || kind > 10) return {};
  return kKindNames[kind - 1];
}

Result<RecordEvent> record_event_from_json(const Json& value, JsonSource source) {
  RecordEvent e;
  Status s = read_record(value, kShape, source, [&](std::size_t i, const Json& field) -> Status {
    switch (i) {
      case 0: return store(e.seq, read_u64(field));
      case 1: return store(e.timestamp_ms, read_u64(field));
      // The number is stored without a check that event_kind_name knows it.
      case 2: return store(e.kind, read_u8(field));
      default: return store(e.payload, read_string(field));
    }
  });
  if (!s) return s.failure();
  return e;
}

void append_debug(std::string& out, const RecordEvent& e) {
  out += "RecordEvent { seq: " + std::to_string(e.seq);
  out += ", timestamp_ms: " + std::to_string(e.timestamp_ms);
  out += ", kind: " + std::to_string(e.kind);
  out += ", payload: ";
  append_debug_quoted(out, e.payload);
  out += " }";
}

}  // namespace protocol
