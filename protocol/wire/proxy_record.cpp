/*
 * Streams an exchange and its tool calls into the caller's writer in fixed key order, without a
 * field table.
 */
#include "protocol/wire/proxy_record.h"

namespace protocol {

void write_json(JsonWriter& w, const ProxyToolCall& c) {
  w.begin_object().key("id").string(c.id).key("name").string(c.name);
  w.key("arguments").value(c.arguments).end_object();
}

void write_json(JsonWriter& w, const ProxyRecord& r) {
  w.begin_object().key("timestamp_ms").u64(r.timestamp_ms).key("path").string(r.path);
  w.key("request").value(r.request).key("response");
  // The key is already written, so a value must follow even when none was recorded.
  r.response ? w.value(*r.response) : w.null();
  w.key("tool_calls").begin_array();
  for (const ProxyToolCall& c : r.tool_calls) write_json(w, c);
  w.end_array().end_object();
}

}  // namespace protocol
