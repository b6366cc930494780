// The Core's latest signed heads when its whole list no longer fits in one frame:
// each head is about 7 kB, so some 600 of them fill the 4 MiB a reply may carry.
// The heads above a seq are read with the `since` of the heads request, in windows
// that each fit. Any worker thread.
#pragma once

#include <asio/awaitable.hpp>

#include <cstdint>
#include <optional>
#include <vector>

#include "korvend/quic/connection.h"
#include "korvend/quic/frame.h"
#include "protocol/json/json.h"
#include "protocol/result.h"
#include "protocol/wire/signed_head.h"

namespace app {

// The heads above `since`, in the Core's order. Heads at or below it are dropped,
// however the Core reads `since`.
asio::awaitable<protocol::Result<std::vector<protocol::SignedHead>>> heads_above(korvend::Connection connection,
                                                                                  std::uint64_t since,
                                                                                  korvend::RequestLimits limits);

// The latest heads up to `top`, the seq of the Core's newest head: those above
// top - count, or fewer when that reply does not fit in one frame (the window is
// halved until it fits, down to the newest head alone).
asio::awaitable<protocol::Result<std::vector<protocol::SignedHead>>> latest_heads(korvend::Connection connection,
                                                                                   std::uint64_t top,
                                                                                   std::uint64_t count,
                                                                                   korvend::RequestLimits limits);

// The seq of the newest signed head as the Core's status gives it ("last_signed_seq").
std::optional<std::uint64_t> last_signed_seq(const protocol::Json& status);

// The failure of a request whose frame was over the limit, told by its kind: a
// Core's error reply with the same words is not one.
template <class T>
bool too_large(const protocol::Result<T>& outcome) {
  return !outcome && outcome.failure_kind() == protocol::FailureKind::frame_too_large;
}

}  // namespace app
