// ProxyRecord: one request and response exchange recorded by the agent's proxy, with the
// tool calls found in it (ProxyToolCall). Sent by the proxy, never by this program.
// Pure functions, any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "protocol/json/json.h"
#include "protocol/json/json_writer.h"

namespace protocol {

struct ProxyToolCall {
  std::string id;
  std::string name;
  Json arguments;

  friend bool operator==(const ProxyToolCall&, const ProxyToolCall&) = default;
};

struct ProxyRecord {
  std::uint64_t timestamp_ms = 0;
  std::string path;
  Json request;
  std::optional<Json> response;  // written as null when none
  std::vector<ProxyToolCall> tool_calls;

  friend bool operator==(const ProxyRecord&, const ProxyRecord&) = default;
};

void write_json(JsonWriter& w, const ProxyToolCall& call);
void write_json(JsonWriter& w, const ProxyRecord& record);

}  // namespace protocol
