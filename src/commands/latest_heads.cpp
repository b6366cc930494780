#include "src/commands/latest_heads.h"

#include <algorithm>
#include <limits>

#include "src/commands/send_request.h"

namespace app {

asio::awaitable<protocol::Result<std::vector<protocol::SignedHead>>> heads_above(korvend::Connection connection,
                                                                                  std::optional<std::uint64_t> since,
                                                                                  korvend::RequestLimits limits) {
  auto listed = expect_reply<protocol::HeadsReply>(
      co_await send_request(std::move(connection), protocol::Request{protocol::HeadsRequest{since}}, limits));
  if (!listed) co_return listed.failure();
  std::vector<protocol::SignedHead> heads = std::move(listed->heads);
  if (since) std::erase_if(heads, [since](const protocol::SignedHead& head) { return head.seq <= *since; });
  co_return heads;
}

asio::awaitable<protocol::Result<std::vector<protocol::SignedHead>>> latest_heads(korvend::Connection connection,
                                                                                   std::uint64_t top,
                                                                                   std::uint64_t count,
                                                                                   korvend::RequestLimits limits) {
  count = std::max<std::uint64_t>(count, 1);
  // Between `over` (a since whose reply did not fit) and `short_of` (one whose reply
  // fitted with fewer than `count` heads) lies the since sought; each is known once
  // a reply showed it.
  std::optional<std::uint64_t> over;
  std::optional<std::uint64_t> short_of;
  std::vector<protocol::SignedHead> fewer;  // the reply at short_of
  std::uint64_t since = top >= count ? top - count : 0;
  std::uint64_t up = 1;  // the step above `top` while every reply up to it was too large
  for (;;) {
    auto heads = co_await heads_above(connection, since, limits);
    if (heads && heads->size() < count) {
      for (const protocol::SignedHead& head : *heads) top = std::max(top, head.seq);
      if (since == 0) {
        // Every head back to the record's start, the one at seq 0 only in the whole list.
        auto whole = co_await heads_above(connection, std::nullopt, limits);
        co_return whole ? std::move(whole) : std::move(heads);
      }
      short_of = since;
      fewer = std::move(*heads);
    } else if (too_large(heads)) {
      over = since;
    } else {
      co_return heads;  // enough heads, or a failure that another since would not mend
    }
    if (over && short_of) {
      if (*short_of - *over <= 1) co_return fewer;  // no since between: the heads are too large to give more
      since = *over + (*short_of - *over) / 2;
    } else if (short_of) {
      // Twice as far below the newest head.
      const std::uint64_t reach = top >= since ? top - since + 1 : 1;
      since = since > 2 * reach ? since - 2 * reach : 0;
    } else if (since < top) {
      since += (top - since + 1) / 2;
    } else {
      // The status's newest seq lies below heads the Core still lists above it.
      if (since > std::numeric_limits<std::uint64_t>::max() - up) co_return heads.failure();
      since = top + up;
      up *= 2;
    }
  }
}

std::optional<std::uint64_t> last_signed_seq(const protocol::Json& status) {
  const protocol::Json* seq = status.find("last_signed_seq");
  if (seq == nullptr) return std::nullopt;
  if (const auto* n = std::get_if<std::uint64_t>(&seq->value)) return *n;
  return std::nullopt;
}

}  // namespace app
