// KeptEvents: the paired Core's newest events as the dashboard last read them, at
// most kEventsShown, so that a poll asks only for the events above the newest one
// kept (the `since` of the events request) and a Core whose whole list no longer
// fits in one frame still shows its latest events. One instance lives in the Link
// for the whole process; any thread may call it.
#pragma once

#include <asio/awaitable.hpp>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "korvend/mutex.h"
#include "korvend/quic/connection.h"
#include "korvend/quic/frame.h"
#include "protocol/bytes.h"
#include "protocol/json/json.h"
#include "protocol/result.h"

namespace app {

// The most events the page is handed: the newest ones, oldest first.
inline constexpr std::size_t kEventsShown = 1000;

class KeptEvents {
 public:
  // The seq above which the Core's new events lie: the newest kept one's, when every
  // kept event carries a seq and they rise; none when the whole list must be asked.
  std::optional<std::uint64_t> since() const EXCLUDES(mu_);

  // Keeps the newest kEventsShown of `events` (the Core's whole list or its latest
  // events) in place of the kept ones; `whole`: they are its whole list.
  void replace(std::vector<protocol::Json> events, bool whole) EXCLUDES(mu_);
  // Adds the events of `fresh` above the newest kept one, dropping the oldest past
  // kEventsShown.
  void add(std::vector<protocol::Json> fresh) EXCLUDES(mu_);

  // A copy of the kept events, oldest first, and whether they are the Core's whole list.
  struct Shown {
    std::vector<protocol::Json> events;
    bool whole = true;
  };
  Shown shown() const EXCLUDES(mu_);
  // Bytes that change whenever the kept events do (never the same twice in a process).
  protocol::Bytes key() const EXCLUDES(mu_);

  // Drops the kept events: the pairing ends or begins.
  void forget() EXCLUDES(mu_);

 private:
  mutable korvend::Mutex mu_;
  std::vector<protocol::Json> events_ GUARDED_BY(mu_);
  bool whole_ GUARDED_BY(mu_) = true;
  std::optional<std::uint64_t> last_seq_ GUARDED_BY(mu_);  // none when some event has no rising seq
  std::uint64_t version_ GUARDED_BY(mu_) = 0;
};

// The seq of an event, when it carries one.
std::optional<std::uint64_t> event_seq(const protocol::Json& event);

// At least the newest `count` events when the whole list does not fit in one frame:
// those above newest - count, `newest` being the seq of the Core's newest event, or
// fewer when that reply does not fit (the window is halved until it does).
asio::awaitable<protocol::Result<std::vector<protocol::Json>>> latest_events(korvend::Connection connection,
                                                                              std::uint64_t newest,
                                                                              std::uint64_t count,
                                                                              korvend::RequestLimits limits);

}  // namespace app
