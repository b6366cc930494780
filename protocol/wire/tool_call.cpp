/*
 * Writes a ToolCall as one JSON object.
 */
#include "protocol/wire/tool_call.h"

namespace protocol {

void write_json(JsonWriter& w, const ToolCall& c) {
  w.begin_object().key("session").string(c.session).key("tool").string(c.tool);
  w.key("args").value(c.args).key("cwd").string(c.cwd);
  // Presence is tested, not content: a host holding an empty string is still written.
  if (c.host) w.key("host").string(*c.host);
  if (c.call_id) w.key("call_id").string(*c.call_id);
  w.end_object();
}

}  // namespace protocol
