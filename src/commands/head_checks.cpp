/*
 * Gives one bool per head, either by checking every signature or by checking only the heads
 * HeadVerdicts holds no verdict on. The second path runs look_up, the checks and keep in that
 * order. HeadVerdicts' lock is not held while the checks run, so the generation from look_up
 * travels to keep and lets a forget() in between win.
 */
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

asio::awaitable<std::vector<bool>> head_verdicts(const std::vector<protocol::SignedHead>& heads,
                                                 const std::optional<protocol::CorePublic>& pinned, CheckPool on,
                                                 HeadVerdicts& kept, protocol::Bytes reply, bool whole) {
  if (!pinned) co_return std::vector<bool>(heads.size(), false);
  const HeadVerdicts::Known known = kept.look_up(heads, *pinned);
  std::vector<std::size_t> unseen;
  // A kept false counts as seen: the test asks whether a verdict exists, not what it is. Verdicts
  // {true, none, false, none} give unseen = {1, 3}, so check j = 1 reads heads[3] and writes
  // fresh[1].
  for (std::size_t i = 0; i < heads.size(); ++i)
    if (!known.verdict[i]) unseen.push_back(i);
  std::vector<std::uint8_t> fresh(unseen.size(), 0);  // one byte per head, as above
  if (!unseen.empty()) {
    const protocol::HeadKeys keys = protocol::prepare_head_keys(*pinned);
    co_await for_each_check(
        on, unseen.size(), [&](std::size_t j) { fresh[j] = protocol::verify_signed_head(heads[unseen[j]], keys); });
  }
  std::vector<bool> valid(heads.size());
  for (std::size_t i = 0; i < heads.size(); ++i) valid[i] = known.verdict[i].value_or(false);
  for (std::size_t j = 0; j < unseen.size(); ++j) valid[unseen[j]] = fresh[j] != 0;
  // Runs even when nothing was unseen, so that the kept list, reply and `whole` follow this call.
  kept.keep(known.generation, heads, valid, *pinned, unseen.size(), std::move(reply), whole);
  co_return valid;
}

}  // namespace app
