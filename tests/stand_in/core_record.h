// The stand-in Core's record as it goes out: every entry's plaintext sealed to the
// epoch key, the events folded into the hash chain, and one head per event signed
// with both head keys. Sealing and signing are kept and redone only from the first
// entry that changed, so a record of a thousand events is signed once. One
// SealedRecord is used under its owner's lock.
#pragma once

#include <cstdint>
#include <vector>

#include "stand_in/core_replies.h"
#include "stand_in/core_state.h"
#include "protocol/wire/signed_head.h"

namespace stand_in {

class SealedRecord {
 public:
  // Brings the events and heads up to date with `entries` sealed to `epoch_public`,
  // the heads from seq `signed_from` on signed with `keys`.
  void update(const std::vector<RecordEntry>& entries, const Key32& epoch_public, const CoreKeys& keys,
              std::uint64_t signed_from = 0);

  const std::vector<protocol::RecordEvent>& events() const { return events_; }  // seq = position
  const std::vector<protocol::SignedHead>& heads() const { return heads_; }
  // Changes whenever events or heads change.
  std::uint64_t version() const { return version_; }

 private:
  std::vector<RecordEntry> entries_;  // what events_ and heads_ were made from
  Key32 epoch_public_{};
  std::uint64_t signed_from_ = 0;
  Key32 other_key_{};  // for entries sealed to another key than the owner's
  std::vector<protocol::RecordEvent> events_;
  std::vector<protocol::SignedHead> heads_;
  std::uint64_t version_ = 0;
};

}  // namespace stand_in
