/*
 * Converts a pair of severity levels to and from JSON, and to debug text. Both writers put
 * ask_from before deny_from, while the reader has read_record match the keys against the field
 * table and turns each value it is handed into a Severity. A level that fails to parse ends the
 * reading with its own failure.
 */
#include "protocol/thresholds.h"

namespace protocol {
namespace {

// The order is relied on: thresholds_from_json takes index 0 as ask_from and any other index as
// deny_from.
constexpr RecordField kFields[] = {{"ask_from", Presence::required},
                                 {"deny_from", Presence::required}};
constexpr RecordShape kShape = {"struct Thresholds", "struct Thresholds with 2 elements", kFields};

}  // namespace

void write_json(JsonWriter& w, const Thresholds& t) {
  w.begin_object();
  w.key("ask_from");
  write_json(w, t.ask_from);
  w.key("deny_from");
  write_json(w, t.deny_from);
  w.end_object();
}

std::string thresholds_to_json(const Thresholds& t) {
  JsonWriter w;
  write_json(w, t);
  return w.take();
}

Result<Thresholds> thresholds_from_json(const Json& value, JsonSource source) {
  Thresholds t;
  Status s = read_record(value, kShape, source, [&](std::size_t i, const Json& field) -> Status {
    Result<Severity> level = severity_from_json(field);
    if (!level) return level.failure();
    (i == 0 ? t.ask_from : t.deny_from) = *level;
    return ok_status();
  });
  if (!s) return s.failure();
  return t;
}

void append_debug(std::string& out, const Thresholds& t) {
  out += "Thresholds { ask_from: ";
  append_debug(out, t.ask_from);
  out += ", deny_from: ";
  append_debug(out, t.deny_from);
  out += " }";
}

}  // namespace protocol
