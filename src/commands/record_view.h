// The opened record as the page sees it: RecordView {verified, head_valid, covered,
// events} with one
// RecordEventView {seq, timestamp_ms, kind, content} per event, the checks that
// turn a record reply into the input of the hash chain, and the opening of each
// sealed payload with the epoch key. Pure functions; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "protocol/crypto/record_chain.h"
#include "protocol/crypto/secret.h"
#include "protocol/json/json.h"
#include "protocol/json/json_writer.h"
#include "protocol/result.h"
#include "protocol/wire/record_event.h"

namespace app {

struct RecordEventView {
  std::uint64_t seq = 0;
  std::uint64_t timestamp_ms = 0;
  std::string kind;                    // the EventKind's name, "LogOpened"
  std::optional<protocol::Json> content;  // none: the payload did not open or is no JSON text

  friend bool operator==(const RecordEventView&, const RecordEventView&) = default;
};

struct RecordView {
  // The chain reaches the target head, and that head's signatures verify against the
  // pinned head keys.
  bool verified = false;
  std::vector<RecordEventView> events;
  bool head_valid = false;    // the target head's signatures verify against the pinned keys
  std::uint64_t covered = 0;  // the first events that the verified head covers; 0 unless verified
};

// The events with their payloads decoded, in the Core's order. The first event
// that fails decides: "unknown event kind 11" for a kind outside 1 to 10 (tested
// first), "bad payload hex" for a payload that is no hexadecimal text.
protocol::Result<std::vector<protocol::ChainEvent>> record_chain_input(
    std::span<const protocol::RecordEvent> events);

// The view of one event. `content` is the payload's plaintext read as one JSON
// text (white space around it allowed); none when the payload does not open with
// the epoch secret, or the plaintext is no JSON text or is null.
RecordEventView record_event_view(const protocol::RecordEvent& event, const protocol::Secret<32>& epoch_secret);

// {"seq":..,"timestamp_ms":..,"kind":..,"content":..}; content's objects with their
// members in ascending byte order of their names.
void write_json(protocol::JsonWriter& w, const RecordEventView& view);
// {"verified":..,"head_valid":..,"covered":..,"events":[..]}
void write_json(protocol::JsonWriter& w, const RecordView& view);
std::string record_view_to_json(const RecordView& view);

// The keys each writes, in its order.
std::vector<std::string_view> record_keys(std::type_identity<RecordEventView>);
std::vector<std::string_view> record_keys(std::type_identity<RecordView>);

}  // namespace app
