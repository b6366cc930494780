/*
 * Checks a hash chain over numbered events, in which each head is the SHA-256 of a prefix, the
 * previous head and the event's bytes, starting from an all-zero digest. Expected heads are
 * computed here without chain_step, then compared with single steps and with the verification of
 * whole lists.
 */
#include "protocol/crypto/record_chain.h"

#include <gtest/gtest.h>

#include "protocol/crypto/byte_writer.h"
#include "test_hex.h"

namespace protocol {
namespace {

std::vector<ChainEvent> events(std::initializer_list<std::uint64_t> seqs) {
  std::vector<ChainEvent> out;
  // The payload carries the sequence number, so events differ there too: 3 gives 1003, kind 4 and
  // payload 03 aa.
  for (std::uint64_t seq : seqs) out.push_back({seq, 1000 + seq, 4, Bytes{static_cast<std::uint8_t>(seq), 0xaa}});
  return out;
}

// Heads after each event, chained independently of chain_step.
std::vector<Digest> heads_of(const std::vector<ChainEvent>& list) {
  std::vector<Digest> out;
  Digest head{};
  for (const ChainEvent& e : list) {
    Bytes input = to_bytes("brannic.chain.v1");
    append_bytes(input, head);
    append_bytes(input, event_bytes(e));
    head = sha256(input);
    out.push_back(head);
  }
  return out;
}

TEST(RecordChain, EventBytesLayout) {
  ChainEvent event{0x0102030405060708, 0x1112131415161718, 6, {0xde, 0xad}};
  EXPECT_EQ(to_hex(event_bytes(event)),
            to_hex(to_bytes("brannic.event.v1")) + "0102030405060708" + "1112131415161718" + "06" + "0000000000000002" +
                "dead");
  ChainEvent empty{0, 0, 1, {}};
  Bytes empty_bytes = event_bytes(empty);
  // The prefix takes 16 bytes, and the fixed fields take 8 + 8 + 1 + 8 = 25. An empty payload
  // still writes its length.
  EXPECT_EQ(empty_bytes.size(), 16u + 25u);
  EXPECT_EQ(to_hex(std::span(empty_bytes).last(8)), "0000000000000000");
}

TEST(RecordChain, StepChainsFromZeroAndStopsAtAGap) {
  ChainState state;
  auto list = events({0, 1});
  auto first = chain_step(state, list[0]);
  ASSERT_TRUE(std::holds_alternative<Digest>(first));
  Bytes input = to_bytes("brannic.chain.v1");
  append_bytes(input, Digest{});
  append_bytes(input, event_bytes(list[0]));
  EXPECT_EQ(std::get<Digest>(first), sha256(input));
  EXPECT_EQ(state.next_seq, 1u);

  // chain_step advances the state in place, so a copy is needed to show that a refused event
  // leaves the head and next_seq as they were.
  ChainState before = state;
  auto gap = chain_step(state, list[0]);
  EXPECT_EQ(std::get<Gap>(gap), (Gap{1, 0}));
  EXPECT_EQ(state.head, before.head);
  EXPECT_EQ(state.next_seq, 1u);
}

TEST(RecordChain, Outcomes) {
  auto five = events({0, 1, 2, 3, 4});
  auto heads = heads_of(five);
  Digest wrong = heads[2];
  wrong[0] ^= 1;
  struct Case {
    const char* name;
    std::vector<ChainEvent> list;
    std::uint64_t target;
    Digest expected;
    ChainOutcome outcome;
  };
  // Gap holds the expected sequence number, then the one found. A repeat matters only up to the
  // target: 0, 1, 1 still matches at target 1 but gives Gap{2, 1} at target 2. A target past the
  // end stays unmatched even when the last head is right.
  const Case cases[] = {
      {"no events", {}, 0, Digest{}, Unmatched{0}},
      {"first event 1", events({1}), 0, Digest{}, Gap{0, 1}},
      {"repeat before target", events({0, 1, 1}), 2, Digest{}, Gap{2, 1}},
      {"repeat after target", events({0, 1, 1}), 1, heads_of(events({0, 1}))[1], Matched{}},
      {"target beyond the end", five, 7, heads[4], Unmatched{7}},
      {"target inside", five, 2, heads[2], Matched{}},
      {"wrong head", five, 2, wrong, Unmatched{2}},
      {"head of another event", five, 3, heads[2], Unmatched{3}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(verify_record_chain(c.list, c.target, c.expected), c.outcome) << c.name;
  }
}

TEST(RecordChain, EveryFieldAndEarlierEventReachesLaterHeads) {
  auto base = events({0, 1, 2});
  auto heads = heads_of(base);
  // Each copy gets one change, in event 0 or 1, but is checked against the head after event 2. The
  // change can only be noticed there if every head feeds into the next.
  std::vector<std::vector<ChainEvent>> changed(5, base);
  changed[0][0].payload[1] ^= 1;
  changed[1][0].kind = 5;
  changed[2][0].timestamp_ms += 1;
  changed[3][1].payload.clear();
  changed[4][0].payload = to_bytes(to_hex(base[0].payload));  // the hex text instead of the bytes
  for (const auto& list : changed) {
    EXPECT_EQ(verify_record_chain(list, 2, heads[2]), ChainOutcome(Unmatched{2}));
  }
  EXPECT_EQ(verify_record_chain(base, 2, heads[2]), ChainOutcome(Matched{}));
}

}  // namespace
}  // namespace protocol
