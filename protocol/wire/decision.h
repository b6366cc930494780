// Decision: the Core's verdict on a tool call, tagged by "decision": allow, deny {reason}
// or ask {reason}. Read only. Pure functions, any thread.
#pragma once

#include <cstdint>
#include <string>

#include "protocol/json/json.h"
#include "protocol/result.h"
#include "protocol/wire/record_reader.h"

namespace protocol {

enum class Verdict : std::uint8_t { allow, deny, ask };

struct Decision {
  Verdict verdict = Verdict::allow;
  std::string reason;  // empty for allow

  friend bool operator==(const Decision&, const Decision&) = default;
};

// The tag may stand anywhere; in a reply it may also be the variant's number 0, 1 or 2.
Status read_json(const Json& value, JsonSource source, Decision& out);

// Allow, Deny { reason: "…" } or Ask { reason: "…" }
void append_debug(std::string& out, const Decision& decision);

}  // namespace protocol
