// The verdicts on the Core's signed heads against the pinned head keys, the
// signature checks spread over the command's CheckPool. Called from a command task
// on any worker thread.
#pragma once

#include <asio/awaitable.hpp>

#include <optional>
#include <vector>

#include "protocol/wire/core_public.h"
#include "protocol/wire/signed_head.h"
#include "src/commands/check_pool.h"
#include "src/commands/head_verdicts.h"

namespace app {

// One verdict per head, in the heads' order: verify_signed_head against `pinned`,
// or false for every head without pinned keys (and then no check runs).
asio::awaitable<std::vector<bool>> head_verdicts(const std::vector<protocol::SignedHead>& heads,
                                                 const std::optional<protocol::CorePublic>& pinned, CheckPool on);

// The same verdicts, taking those that `kept` holds from earlier calls: only the heads
// it has no verdict on are checked. `kept` then holds the verdicts on `heads` alone,
// with `reply`, the body they were read from (empty when there is none), and `whole`:
// they are the Core's whole list, not only its latest heads.
asio::awaitable<std::vector<bool>> head_verdicts(const std::vector<protocol::SignedHead>& heads,
                                                 const std::optional<protocol::CorePublic>& pinned, CheckPool on,
                                                 HeadVerdicts& kept, protocol::Bytes reply = {}, bool whole = true);

}  // namespace app
