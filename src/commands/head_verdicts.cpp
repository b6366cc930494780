/*
 * Remembers one list of heads with its verdicts under a single mutex and answers from it only for
 * the same pinned keys. valid_ and the indexes in by_seq_ are positions in heads_, so the three
 * must change together. A caller takes a generation from look_up, checks without the lock and
 * passes the generation to keep, which stores nothing if forget has run since.
 */
#include "src/commands/head_verdicts.h"

#include <algorithm>

namespace app {

HeadVerdicts::Known HeadVerdicts::look_up(const std::vector<protocol::SignedHead>& heads,
                                          const protocol::CorePublic& pinned) const {
  korvend::MutexLock hold(mu_);
  Known known{generation_, std::vector<std::optional<bool>>(heads.size())};
  if (heads_.empty() || pinned != pinned_) return known;
  for (std::size_t i = 0; i < heads.size(); ++i) {
    // A steady Core lists the same heads in the same places; else look by seq.
    if (i < heads_.size() && heads_[i] == heads[i]) {
      known.verdict[i] = valid_[i];
      continue;
    }
    // The comparison reads only the seq, so the 0 in the searched pair has no effect. Kept heads
    // may share a seq, and each one in the range is compared whole before its verdict is used.
    auto [first, last] = std::equal_range(by_seq_.begin(), by_seq_.end(), std::pair{heads[i].seq, std::size_t{0}},
                                          [](const auto& a, const auto& b) { return a.first < b.first; });
    for (auto it = first; it != last; ++it) {
      if (heads_[it->second] == heads[i]) {
        known.verdict[i] = valid_[it->second];
        break;
      }
    }
  }
  return known;
}

void HeadVerdicts::keep(std::uint64_t generation, const std::vector<protocol::SignedHead>& heads,
                        const std::vector<bool>& valid, const protocol::CorePublic& pinned, std::size_t checked,
                        protocol::Bytes reply, bool whole) {
  korvend::MutexLock hold(mu_);
  // Counted before the generation test: the checks were made even if their verdicts are dropped.
  checks_ += checked;
  if (generation != generation_) return;
  if (pinned_ != pinned) pinned_ = pinned;
  valid_ = valid;
  reply_ = std::move(reply);
  whole_ = whole;
  // valid_ is set above this return because the same heads may have been judged against other
  // keys; by_seq_ depends on heads_ alone and still fits.
  if (heads_ == heads) return;  // a steady Core: nothing to copy
  heads_ = heads;
  by_seq_.clear();
  for (std::size_t i = 0; i < heads_.size(); ++i) by_seq_.emplace_back(heads_[i].seq, i);
  // Heads with seqs 9, 7, 9 become (7, 1), (9, 0), (9, 2).
  std::stable_sort(by_seq_.begin(), by_seq_.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
}

std::optional<HeadVerdicts::Listed> HeadVerdicts::same_reply(const protocol::Bytes& reply,
                                                              const protocol::CorePublic& pinned) const {
  korvend::MutexLock hold(mu_);
  // Without the empty test, an empty `reply` would match a list kept with no body.
  if (reply_.empty() || reply != reply_ || pinned != pinned_) return std::nullopt;
  ++known_replies_;
  return Listed{heads_, valid_, whole_};
}

std::optional<HeadVerdicts::Listed> HeadVerdicts::listed(const protocol::CorePublic& pinned) const {
  korvend::MutexLock hold(mu_);
  if (heads_.empty() || pinned != pinned_) return std::nullopt;
  return Listed{heads_, valid_, whole_};
}

std::optional<HeadVerdicts::Ends> HeadVerdicts::ends(const protocol::CorePublic& pinned) const {
  korvend::MutexLock hold(mu_);
  if (heads_.empty() || pinned != pinned_) return std::nullopt;
  // The last head in the Core's order need not have the highest seq, while by_seq_ starts with the
  // lowest.
  return Ends{whole_, heads_.back().seq, by_seq_.front().first};
}

void HeadVerdicts::forget() {
  korvend::MutexLock hold(mu_);
  ++generation_;
  pinned_ = {};
  heads_.clear();
  heads_.shrink_to_fit();
  valid_.clear();
  by_seq_.clear();
  reply_.clear();
  reply_.shrink_to_fit();
  whole_ = true;
}

std::uint64_t HeadVerdicts::checks() const {
  korvend::MutexLock hold(mu_);
  return checks_;
}

std::uint64_t HeadVerdicts::known_replies() const {
  korvend::MutexLock hold(mu_);
  return known_replies_;
}

std::size_t HeadVerdicts::size() const {
  korvend::MutexLock hold(mu_);
  return heads_.size();
}

}  // namespace app
