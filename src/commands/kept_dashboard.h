// KeptDashboard: the text the dashboard command wrote last and the replies it was
// written from (the pinned keys and the five reply bodies, byte for byte), so that a
// poll of a Core that has not changed hands back the same text without reading the
// replies and checking the heads again. The text is a function of those inputs
// alone, so a kept text is right for them whenever it was kept. One instance lives
// in the Link for the whole process; any thread may call it.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "korvend/mutex.h"
#include "protocol/bytes.h"
#include "protocol/wire/core_public.h"

namespace app {

class KeptDashboard {
 public:
  // The bodies of the status, events, hosts, asks and heads replies, in that order.
  using Bodies = std::array<protocol::Bytes, 5>;

  // The kept text, when it was written from exactly `pinned` and `bodies`.
  std::optional<std::string> look_up(const std::optional<protocol::CorePublic>& pinned, const Bodies& bodies) const
      EXCLUDES(mu_);

  // Keeps `text` as the one written from `pinned` and `bodies`, in place of the last.
  void keep(const std::optional<protocol::CorePublic>& pinned, Bodies bodies, std::string text) EXCLUDES(mu_);

  // Drops what is kept: the pairing ends or begins.
  void forget() EXCLUDES(mu_);

  // How many look-ups gave the kept text so far (tests, benchmarks).
  std::uint64_t reuses() const EXCLUDES(mu_);

 private:
  mutable korvend::Mutex mu_;
  mutable std::uint64_t reuses_ GUARDED_BY(mu_) = 0;
  bool kept_ GUARDED_BY(mu_) = false;  // the three below hold a written poll
  std::optional<protocol::CorePublic> pinned_ GUARDED_BY(mu_);
  Bodies bodies_ GUARDED_BY(mu_);
  std::string text_ GUARDED_BY(mu_);
};

}  // namespace app
