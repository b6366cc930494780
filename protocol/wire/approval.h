// Approval: an owner-signed approval of a host, carried by approve_host (and by the Core's
// enrolled message). Pure functions, any thread.
#pragma once

#include <cstdint>
#include <string>

#include "protocol/json/json_writer.h"

namespace protocol {

struct Approval {
  std::string core;  // the paired Core's id, 64 lowercase hexadecimal digits
  std::string host;  // the host's id as the page gives it
  std::string hwid;  // may be empty
  std::uint64_t timestamp_ms = 0;
  std::string signature;  // owner signature over the approve-host payload

  friend bool operator==(const Approval&, const Approval&) = default;
};

// {"core":…,"host":…,"hwid":…,"timestamp_ms":…,"signature":…}
void write_json(JsonWriter& w, const Approval& approval);

}  // namespace protocol
