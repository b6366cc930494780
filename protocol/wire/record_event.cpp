/*
 * Reads a sealed event through one constant field table, which also drives its debug text, and
 * separately maps a kind number to its name. Reading does not check the kind against the names.
 */
#include "protocol/wire/record_event.h"

#include "protocol/wire/record_fields.h"

namespace protocol {
namespace {

constexpr Field<RecordEvent> kFields[] = {
    field<&RecordEvent::seq>("seq"),
    field<&RecordEvent::timestamp_ms>("timestamp_ms"),
    field<&RecordEvent::kind>("kind"),
    field<&RecordEvent::payload>("payload"),
};
constexpr RecordFields<RecordEvent> kRecord = {"struct RecordEvent", kFields};

constexpr std::string_view kKindNames[] = {
    "ProxyRequest", "ProxyResponse", "HookRequest", "Decision", "Alert",
    "LogOpened",    "Paired",        "Contained",   "Released", "Configured",
};

}  // namespace

std::string_view event_kind_name(std::uint8_t kind) {
  // Kinds count from 1 but the table from 0, so 6 picks entry 5, "LogOpened"; 0 must stop here,
  // before the subtraction.
  if (kind < 1 || kind > 10) return {};
  return kKindNames[kind - 1];
}

Status read_json(const Json& value, JsonSource source, RecordEvent& out) {
  return read_record(value, kRecord, source, out);
}

void append_debug(std::string& out, const RecordEvent& event) { append_record_debug(out, kRecord, event); }

}  // namespace protocol
