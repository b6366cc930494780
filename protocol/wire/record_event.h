// RecordEvent: one event of the Core's sealed record, as a `record` reply lists it; its
// payload stays the hexadecimal text that came until the record is opened. EventKind names
// the kinds 1 to 10. Read only. Pure functions, any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "protocol/json/json.h"
#include "protocol/result.h"
#include "protocol/wire/record_reader.h"

namespace protocol {

enum class EventKind : std::uint8_t {
  ProxyRequest = 1,
  ProxyResponse = 2,
  HookRequest = 3,
  Decision = 4,
  Alert = 5,
  LogOpened = 6,
  Paired = 7,
  Contained = 8,
  Released = 9,
  Configured = 10,
};

// "ProxyRequest" for 1 ... "Configured" for 10; empty for numbers that are no kind.
std::string_view event_kind_name(std::uint8_t kind);

struct RecordEvent {
  std::uint64_t seq = 0;
  std::uint64_t timestamp_ms = 0;
  std::uint8_t kind = 0;  // any value 0 to 255 reads; the record's opener accepts 1 to 10
  std::string payload;    // hexadecimal text of the sealed payload, not decoded here

  friend bool operator==(const RecordEvent&, const RecordEvent&) = default;
};

// Every field required.
Status read_json(const Json& value, JsonSource source, RecordEvent& out);

// RecordEvent { seq: 0, timestamp_ms: 12, kind: 6, payload: "…" }
void append_debug(std::string& out, const RecordEvent& event);

}  // namespace protocol
