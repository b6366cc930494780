/*
 * Folds events one by one into a running hash and compares the head reached at a chosen event with
 * an expected one. chain_step carries all progress in the caller's ChainState; verify_record_chain
 * starts a fresh one, so its events must begin at seq 0.
 */
#include "protocol/crypto/record_chain.h"

#include <algorithm>

#include "protocol/crypto/byte_writer.h"

namespace protocol {

Bytes event_bytes(const ChainEvent& event) {
  Bytes out = to_bytes("brannic.event.v1");
  // 25 is three 8-byte numbers (seq, time, payload length) plus the kind byte.
  out.reserve(out.size() + 25 + event.payload.size());
  append_u64_be(out, event.seq);
  append_u64_be(out, event.timestamp_ms);
  out.push_back(event.kind);
  append_u64_be(out, event.payload.size());
  append_bytes(out, event.payload);
  return out;
}

std::variant<Digest, Gap> chain_step(ChainState& state, const ChainEvent& event) {
  if (event.seq != state.next_seq) return Gap{state.next_seq, event.seq};
  state.head = Sha256().update("brannic.chain.v1").update(state.head).update(event_bytes(event)).finish();
  state.next_seq = event.seq + 1;
  return state.head;
}

ChainOutcome verify_record_chain(std::span<const ChainEvent> events, std::uint64_t target,
                                 std::span<const std::uint8_t, 32> expected_head) {
  ChainState state;
  for (const ChainEvent& event : events) {
    auto step = chain_step(state, event);
    // With seqs 0, 1, 3 and target 5, the third event stops here with Gap{2, 3}.
    if (const Gap* gap = std::get_if<Gap>(&step)) return *gap;
    if (event.seq == target) {
      if (std::equal(state.head.begin(), state.head.end(), expected_head.begin())) return Matched{};
      return Unmatched{target};
    }
  }
  // Reached when the events end before the target, also for an empty list.
  return Unmatched{target};
}

}  // namespace protocol
