/*
 * Reads a PendingAsk from JSON and writes it as JSON or debug text. Reading goes through
 * read_record, which reports each field by its index in kFields. The two writers spell the fields
 * out by hand in that same order, so a new field has to be added to the table, the reader and both
 * writers.
 */
#include "protocol/pending_ask.h"

#include "protocol/debug_text.h"

namespace protocol {
namespace {

// The order is relied on by pending_ask_from_json: the five texts come first and the number last.
constexpr RecordField kFields[] = {
    {"id", Presence::required},     {"session", Presence::required},
    {"tool", Presence::required},   {"reason", Presence::required},
    {"host", Presence::required},   {"created_at_ms", Presence::required},
};
constexpr RecordShape kShape = {"struct PendingAsk", "struct PendingAsk with 6 elements", kFields};

}  // namespace

Result<PendingAsk> pending_ask_from_json(const Json& value, JsonSource source) {
  PendingAsk a;
  std::string* texts[] = {&a.id, &a.session, &a.tool, &a.reason, &a.host};
  Status s = read_record(value, kShape, source, [&](std::size_t i, const Json& field) -> Status {
    // Indexes 0 to 4 select a slot in `texts`, so index 3, "reason", fills a.reason; index 5 is
    // the number.
    if (i < 5) return store(*texts[i], read_string(field));
    return store(a.created_at_ms, read_u64(field));
  });
  if (!s) return s.failure();
  return a;
}

void write_json(JsonWriter& w, const PendingAsk& a) {
  w.begin_object();
  w.key("id").string(a.id).key("session").string(a.session).key("tool").string(a.tool);
  w.key("reason").string(a.reason).key("host").string(a.host);
  w.key("created_at_ms").u64(a.created_at_ms);
  w.end_object();
}

std::string pending_ask_to_json(const PendingAsk& a) {
  JsonWriter w;
  write_json(w, a);
  return w.take();
}

void append_debug(std::string& out, const PendingAsk& a) {
  out += "PendingAsk { id: ";
  append_debug_quoted(out, a.id);
  out += ", session: ";
  append_debug_quoted(out, a.session);
  out += ", tool: ";
  append_debug_quoted(out, a.tool);
  out += ", reason: ";
  append_debug_quoted(out, a.reason);
  out += ", host: ";
  append_debug_quoted(out, a.host);
  out += ", created_at_ms: " + std::to_string(a.created_at_ms) + " }";
}

}  // namespace protocol
