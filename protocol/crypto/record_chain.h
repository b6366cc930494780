// The record hash chain: every event folded into a running SHA-256 head, from
// seq 0 up without gaps, and the check of a received record against a head the
// Core reported. Pure functions; any thread; a ChainState lives for one run.
#pragma once

#include <cstdint>
#include <span>
#include <variant>
#include <vector>

#include "protocol/bytes.h"
#include "protocol/crypto/sha256.h"

namespace protocol {

// One event of the record with its payload decoded from hexadecimal.
struct ChainEvent {
  std::uint64_t seq = 0;
  std::uint64_t timestamp_ms = 0;
  std::uint8_t kind = 0;
  Bytes payload;  // the sealed blob's bytes
};

struct ChainState {
  Digest head{};               // 32 zero bytes before the first event
  std::uint64_t next_seq = 0;  // the seq the next event must carry
};

struct Gap {
  std::uint64_t expected = 0;
  std::uint64_t got = 0;
  bool operator==(const Gap&) const = default;
};
struct Unmatched {
  std::uint64_t seq = 0;  // the target
  bool operator==(const Unmatched&) const = default;
};
struct Matched {
  bool operator==(const Matched&) const = default;
};
using ChainOutcome = std::variant<Gap, Unmatched, Matched>;

// "brannic.event.v1" · seq · timestamp_ms · kind (1 byte) · payload length · payload.
Bytes event_bytes(const ChainEvent& event);

// The new head, stored in `state` with next_seq advanced; or a Gap, leaving the
// state unchanged, when the event's seq is not next_seq.
std::variant<Digest, Gap> chain_step(ChainState& state, const ChainEvent& event);

// Chains `events` in order until the one whose seq is `target`: Matched when the
// head right after it equals `expected_head`. Later events are not looked at.
ChainOutcome verify_record_chain(std::span<const ChainEvent> events, std::uint64_t target,
                                 std::span<const std::uint8_t, 32> expected_head);

}  // namespace protocol
