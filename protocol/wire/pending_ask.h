// PendingAsk: one ask that waits for the owner (the Core holds it for 60 seconds). Read from
// an `asks` reply and written unchanged into the dashboard result. Pure functions, any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "protocol/json/json.h"
#include "protocol/json/json_writer.h"
#include "protocol/result.h"
#include "protocol/wire/record_reader.h"

namespace protocol {

struct PendingAsk {
  std::string id;  // passed back as the `id` of an answer
  std::string session;
  std::string tool;
  std::string reason;
  std::string host;
  std::uint64_t created_at_ms = 0;

  friend bool operator==(const PendingAsk&, const PendingAsk&) = default;
};

// Every field required.
Status read_json(const Json& value, JsonSource source, PendingAsk& out);

// {"id":…,"session":…,"tool":…,"reason":…,"host":…,"created_at_ms":12}
void write_json(JsonWriter& w, const PendingAsk& ask);
// The keys it writes, in its order.
std::vector<std::string_view> record_keys(std::type_identity<PendingAsk>);

// PendingAsk { id: "…", session: "…", tool: "…", reason: "…", host: "…", created_at_ms: 12 }
void append_debug(std::string& out, const PendingAsk& ask);

}  // namespace protocol
