// HeadVerdicts: the verdicts on the signed heads the paired Core listed last, so
// that a dashboard poll checks only the heads it has not seen before. A verdict is
// kept with every byte it depends on (the whole head: its signed fields and both
// signatures) and with the pinned keys it was reached against; a head or keys that
// differ in any byte are checked afresh. One instance lives in the Link for the
// whole process; any thread may call it. With the verdicts it keeps the bytes of the
// heads reply they were read from, so that the same reply again needs no reading, and
// whether the heads were the Core's whole list or only its latest ones.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "korvend/mutex.h"
#include "protocol/bytes.h"
#include "protocol/wire/core_public.h"
#include "protocol/wire/signed_head.h"

namespace app {

class HeadVerdicts {
 public:
  struct Known {
    std::uint64_t generation = 0;              // hand back to keep()
    std::vector<std::optional<bool>> verdict;  // per head: none when it must be checked
  };

  // The kept verdict of each of `heads` against `pinned`.
  Known look_up(const std::vector<protocol::SignedHead>& heads, const protocol::CorePublic& pinned) const
      EXCLUDES(mu_);

  // Keeps exactly these verdicts (the Core's latest list) in place of the old ones,
  // unless forget() ran since the look_up that gave `generation`. `checked` of them
  // were checked afresh by the caller. `reply`: the body the heads were read from,
  // or empty when there is none. `whole`: the heads are the Core's whole list, not
  // only its latest heads.
  void keep(std::uint64_t generation, const std::vector<protocol::SignedHead>& heads, const std::vector<bool>& valid,
            const protocol::CorePublic& pinned, std::size_t checked, protocol::Bytes reply = {}, bool whole = true)
      EXCLUDES(mu_);

  // The heads kept and their verdicts, when they were read from a reply byte for byte
  // `reply` and reached against `pinned`: what reading and checking it again would give.
  struct Listed {
    std::vector<protocol::SignedHead> heads;
    std::vector<bool> valid;
    bool whole = true;  // the Core's whole list; false: only its latest heads
  };
  std::optional<Listed> same_reply(const protocol::Bytes& reply, const protocol::CorePublic& pinned) const
      EXCLUDES(mu_);

  // The heads kept and their verdicts, when some were reached against `pinned`.
  std::optional<Listed> listed(const protocol::CorePublic& pinned) const EXCLUDES(mu_);
  // Of the same heads, without copying them: whether they are the Core's whole list,
  // the last one's seq and the lowest seq among them.
  struct Ends {
    bool whole = true;
    std::uint64_t last_seq = 0;
    std::uint64_t first_seq = 0;
  };
  std::optional<Ends> ends(const protocol::CorePublic& pinned) const EXCLUDES(mu_);

  // Drops every verdict: the pairing ends or begins.
  void forget() EXCLUDES(mu_);

  // How many heads were checked afresh so far, how many replies same_reply knew, and
  // how many verdicts are kept now (tests, benchmarks).
  std::uint64_t checks() const EXCLUDES(mu_);
  std::uint64_t known_replies() const EXCLUDES(mu_);
  std::size_t size() const EXCLUDES(mu_);

 private:
  mutable korvend::Mutex mu_;
  std::uint64_t generation_ GUARDED_BY(mu_) = 0;
  std::uint64_t checks_ GUARDED_BY(mu_) = 0;
  mutable std::uint64_t known_replies_ GUARDED_BY(mu_) = 0;
  protocol::CorePublic pinned_ GUARDED_BY(mu_);
  std::vector<protocol::SignedHead> heads_ GUARDED_BY(mu_);  // in the Core's order
  std::vector<bool> valid_ GUARDED_BY(mu_);                  // valid_[i] is the verdict on heads_[i]
  std::vector<std::pair<std::uint64_t, std::size_t>> by_seq_ GUARDED_BY(mu_);  // (seq, index), sorted; of heads_
  protocol::Bytes reply_ GUARDED_BY(mu_);  // heads_ were read from it; empty when unknown
  bool whole_ GUARDED_BY(mu_) = true;      // heads_ are the Core's whole list
};

}  // namespace app
