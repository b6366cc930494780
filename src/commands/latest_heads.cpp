#include "src/commands/latest_heads.h"

#include <algorithm>

#include "src/commands/send_request.h"

namespace app {

asio::awaitable<protocol::Result<std::vector<protocol::SignedHead>>> heads_above(korvend::Connection connection,
                                                                                  std::uint64_t since,
                                                                                  korvend::RequestLimits limits) {
  auto listed = expect_reply<protocol::HeadsReply>(
      co_await send_request(std::move(connection), protocol::Request{protocol::HeadsRequest{since}}, limits));
  if (!listed) co_return listed.failure();
  std::vector<protocol::SignedHead> heads = std::move(listed->heads);
  std::erase_if(heads, [since](const protocol::SignedHead& head) { return head.seq <= since; });
  co_return heads;
}

asio::awaitable<protocol::Result<std::vector<protocol::SignedHead>>> latest_heads(korvend::Connection connection,
                                                                                   std::uint64_t top,
                                                                                   std::uint64_t count,
                                                                                   korvend::RequestLimits limits) {
  count = std::max<std::uint64_t>(count, 1);
  for (;;) {
    const std::uint64_t since = top >= count ? top - count : 0;
    auto heads = co_await heads_above(connection, since, limits);
    if (!too_large(heads) || count == 1) co_return heads;
    count /= 2;
  }
}

std::optional<std::uint64_t> last_signed_seq(const protocol::Json& status) {
  const protocol::Json* seq = status.find("last_signed_seq");
  if (seq == nullptr) return std::nullopt;
  if (const auto* n = std::get_if<std::uint64_t>(&seq->value)) return *n;
  return std::nullopt;
}

}  // namespace app
