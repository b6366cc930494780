/*
 * Holds one text with the inputs it was written from and gives it out only while they all compare
 * equal.
 */
#include "src/commands/kept_dashboard.h"

namespace app {

std::optional<std::string> KeptDashboard::look_up(const std::optional<protocol::CorePublic>& pinned,
                                                  const Bodies& bodies) const {
  korvend::MutexLock hold(mu_);
  // kept_ is needed besides the comparisons: after forget(), absent keys and five empty bodies
  // would equal the cleared fields and yield an empty text.
  if (!kept_ || pinned != pinned_ || bodies != bodies_) return std::nullopt;
  ++reuses_;
  return text_;
}

void KeptDashboard::keep(const std::optional<protocol::CorePublic>& pinned, Bodies bodies, std::string text) {
  korvend::MutexLock hold(mu_);
  kept_ = true;
  pinned_ = pinned;
  bodies_ = std::move(bodies);
  text_ = std::move(text);
}

void KeptDashboard::forget() {
  korvend::MutexLock hold(mu_);
  kept_ = false;
  pinned_.reset();
  bodies_ = {};
  text_ = {};
  text_.shrink_to_fit();
}

std::uint64_t KeptDashboard::reuses() const {
  korvend::MutexLock hold(mu_);
  return reuses_;
}

}  // namespace app
