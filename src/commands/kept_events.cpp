/*
 * Keeps a bounded list of events that is either replaced whole or extended with those above the
 * newest kept seq. The seq from since() exists only while the kept events rise, and add relies on
 * it. A version goes up with each change to the list, and key() turns it into bytes. latest_events
 * works apart from this state, asking the Core for smaller windows until a reply fits.
 */
#include "src/commands/kept_events.h"

#include <algorithm>
#include <iterator>

#include "protocol/crypto/byte_writer.h"
#include "src/commands/latest_heads.h"
#include "src/commands/send_request.h"

namespace app {
namespace {

// The newest seq of `events` when each carries a seq above the one before, else none.
std::optional<std::uint64_t> rising_seqs(const std::vector<protocol::Json>& events) {
  std::optional<std::uint64_t> last;
  for (const protocol::Json& event : events) {
    std::optional<std::uint64_t> seq = event_seq(event);
    // Gaps are fine but repeats are not: 4, 5, 9 gives 9, while 4, 5, 5 gives none.
    if (!seq || (last && *seq <= *last)) return std::nullopt;
    last = seq;
  }
  return last;
}

void keep_newest(std::vector<protocol::Json>& events) {
  if (events.size() > kEventsShown) events.erase(events.begin(), events.end() - kEventsShown);
}

}  // namespace

std::optional<std::uint64_t> event_seq(const protocol::Json& event) {
  const protocol::Json* seq = event.find("seq");
  if (seq == nullptr) return std::nullopt;
  if (const auto* n = std::get_if<std::uint64_t>(&seq->value)) return *n;
  return std::nullopt;
}

std::optional<std::uint64_t> KeptEvents::since() const {
  korvend::MutexLock hold(mu_);
  return last_seq_;
}

void KeptEvents::replace(std::vector<protocol::Json> events, bool whole) {
  // Trimmed before the comparison below, since events_ is held trimmed and a longer list would
  // never equal it.
  keep_newest(events);
  std::optional<std::uint64_t> last = events.empty() ? std::nullopt : rising_seqs(events);
  korvend::MutexLock hold(mu_);
  if (events == events_ && whole == whole_) return;  // a steady Core: the key stays
  ++version_;
  events_ = std::move(events);
  whole_ = whole;
  last_seq_ = last;
}

void KeptEvents::add(std::vector<protocol::Json> fresh) {
  korvend::MutexLock hold(mu_);
  // With no newest seq to compare against, fresh events are ignored until a replace sets one.
  if (!last_seq_) return;
  std::uint64_t last = *last_seq_;
  std::size_t added = 0;
  for (protocol::Json& event : fresh) {
    std::optional<std::uint64_t> seq = event_seq(event);
    // `last` moves with each event taken, which keeps events_ rising: after 5, a fresh 6, 6, 8
    // adds 6 and 8.
    if (!seq || *seq <= last) continue;
    last = *seq;
    events_.push_back(std::move(event));
    ++added;
  }
  if (added == 0) return;
  ++version_;
  last_seq_ = last;
  if (events_.size() > kEventsShown) {
    keep_newest(events_);
    whole_ = false;
  }
}

KeptEvents::Shown KeptEvents::shown() const {
  korvend::MutexLock hold(mu_);
  return Shown{events_, whole_};
}

protocol::Bytes KeptEvents::key() const {
  korvend::MutexLock hold(mu_);
  protocol::Bytes out = protocol::to_bytes("events ");
  protocol::append_u64_be(out, version_);
  return out;
}

void KeptEvents::forget() {
  korvend::MutexLock hold(mu_);
  // Raised rather than reset, so that a key taken before the forget does not match a later list.
  ++version_;
  events_.clear();
  events_.shrink_to_fit();
  whole_ = true;
  last_seq_.reset();
}

asio::awaitable<protocol::Result<std::vector<protocol::Json>>> latest_events(korvend::Connection connection,
                                                                              std::uint64_t newest,
                                                                              std::uint64_t count,
                                                                              korvend::RequestLimits limits) {
  // A count of 0 would stay 0 when halved and never reach the count == 1 that ends the loop.
  count = std::max<std::uint64_t>(count, 1);
  for (;;) {
    // newest 5000 and count 1000 ask above 4000; newest 300 would fall below zero, so it asks from
    // 0.
    const std::uint64_t since = newest >= count ? newest - count : 0;
    auto listed = expect_reply<protocol::EventsReply>(
        co_await send_request(connection, protocol::Request{protocol::EventsRequest{since}}, limits));
    if (listed) {
      std::vector<protocol::Json> events = std::move(listed->events);
      // Holds the result to the window even if the reply lists more, and drops events without a
      // seq.
      std::erase_if(events, [since](const protocol::Json& event) {
        std::optional<std::uint64_t> seq = event_seq(event);
        return !seq || *seq <= since;
      });
      co_return events;
    }
    // Only a reply that is too large is worth a smaller window: 1000, 500, 250 and so on down to
    // 1. Another failure is returned at once.
    if (!too_large(listed) || count == 1) co_return listed.failure();
    count /= 2;
  }
}

}  // namespace app
