// ToolCall: a tool call submitted to the Core for a verdict (the decide request, sent by the
// coding agent's hook, never by this program). Pure functions, any thread.
#pragma once

#include <optional>
#include <string>

#include "protocol/json/json.h"
#include "protocol/json/json_writer.h"

namespace protocol {

struct ToolCall {
  std::string session;
  std::string tool;
  Json args;
  std::string cwd;
  std::optional<std::string> host;
  std::optional<std::string> call_id;

  friend bool operator==(const ToolCall&, const ToolCall&) = default;
};

// session, tool, args, cwd; host and call_id only when present.
void write_json(JsonWriter& w, const ToolCall& call);

}  // namespace protocol
