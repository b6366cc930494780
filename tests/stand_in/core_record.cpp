/*
 * Turns plain record entries into the sealed events and signed heads a client receives, and keeps
 * both between calls. update() finds how many leading entries are unchanged, cuts events and heads
 * back to that prefix, and takes the hash chain up again from the last kept head. Each later entry
 * is then sealed, folded into the chain and given its own head, so position, event seq and head
 * seq stay equal.
 */
#include "stand_in/core_record.h"

#include <sodium.h>

#include <algorithm>

#include "protocol/crypto/head_verification.h"
#include "protocol/crypto/pairing.h"
#include "protocol/crypto/record_chain.h"
#include "protocol/crypto/sealed_payload.h"
#include "protocol/crypto/sha256.h"

namespace stand_in {
namespace {

std::string sealed_payload_hex(const RecordEntry& entry, const Key32& to) {
  protocol::Result<protocol::Bytes> blob = protocol::seal(to, protocol::to_bytes(entry.plaintext));
  return blob ? protocol::to_hex(*blob) : std::string();
}

}  // namespace

void SealedRecord::update(const std::vector<RecordEntry>& entries, const Key32& epoch_public, const CoreKeys& keys,
                          std::uint64_t signed_from) {
  if (other_key_ == Key32{}) {
    protocol::Secret<32> other_secret;
    randombytes_buf(other_secret.data(), other_secret.size());
    other_key_ = protocol::epoch_public_key(other_secret);
  }
  std::size_t same = 0;
  // A different epoch key or signing start leaves same at 0, so everything is made again;
  // otherwise an unchanged record returns early and keeps its version.
  if (epoch_public == epoch_public_ && signed_from == signed_from_) {
    while (same < entries.size() && same < entries_.size() && entries[same] == entries_[same]) ++same;
    if (same == entries.size() && same == entries_.size()) return;
  }
  ++version_;
  entries_ = entries;
  epoch_public_ = epoch_public;
  signed_from_ = signed_from;
  events_.resize(same);
  heads_.resize(same);

  protocol::ChainState chain;
  // With 3 entries kept, the chain goes on from heads_[2].head and expects seq 3 next.
  if (same > 0) {
    chain.head = heads_[same - 1].head;
    chain.next_seq = same;
  }
  for (std::size_t seq = same; seq < entries.size(); ++seq) {
    const RecordEntry& entry = entries[seq];
    protocol::RecordEvent out{seq, entry.timestamp_ms, entry.kind, {}};
    out.payload = entry.payload_hex ? *entry.payload_hex
                                    : sealed_payload_hex(entry, entry.sealed_to_other_key ? other_key_ : epoch_public);
    // The chain covers the payload's bytes, not its hex text. A payload that is not hex, such as
    // "zz", is chained as empty bytes and still gets a head.
    protocol::Result<protocol::Bytes> payload = protocol::from_hex(out.payload);
    protocol::ChainEvent event{seq, entry.timestamp_ms, entry.kind, payload ? *payload : protocol::Bytes()};
    auto step = protocol::chain_step(chain, event);

    protocol::SignedHead head;
    head.first_seq = seq;
    head.seq = seq;
    head.timestamp_ms = entry.timestamp_ms;
    head.head = std::get<protocol::Digest>(step);
    head.merkle_root = protocol::sha256(protocol::event_bytes(event));  // a batch of one event
    if (seq >= signed_from) {
      protocol::sign_head(head, keys.head_ed25519_seed, keys.head_ml_dsa_65.secret_key);
    } else {
      head.ed25519_sig.assign(64, 0);
      head.ml_dsa_65_sig.assign(3309, 0);
    }

    events_.push_back(std::move(out));
    heads_.push_back(std::move(head));
  }
}

}  // namespace stand_in
