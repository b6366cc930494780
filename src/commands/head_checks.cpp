#include "src/commands/head_checks.h"

#include <cstdint>

#include "protocol/crypto/head_verification.h"

namespace app {

asio::awaitable<std::vector<bool>> head_verdicts(const std::vector<protocol::SignedHead>& heads,
                                                 const std::optional<protocol::CorePublic>& pinned, CheckPool on) {
  if (!pinned) co_return std::vector<bool>(heads.size(), false);
  const protocol::HeadKeys keys = protocol::prepare_head_keys(*pinned);
  // One byte per head: the checks write their own elements from several threads.
  std::vector<std::uint8_t> valid(heads.size(), 0);
  co_await for_each_check(on, heads.size(),
                          [&](std::size_t i) { valid[i] = protocol::verify_signed_head(heads[i], keys); });
  co_return std::vector<bool>(valid.begin(), valid.end());
}

}  // namespace app
