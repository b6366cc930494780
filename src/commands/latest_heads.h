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

// The heads above `since`, in the Core's order (none: the whole list). Heads at or
// below it are dropped, however the Core reads `since`.
asio::awaitable<protocol::Result<std::vector<protocol::SignedHead>>> heads_above(korvend::Connection connection,
                                                                                  std::optional<std::uint64_t> since,
                                                                                  korvend::RequestLimits limits);

// At least the latest `count` heads, `top` being the seq of the Core's last signed
// head: every head above a since found so that its reply fits in one frame, first
// top - count, then lower while the reply has fewer than `count` heads, higher while
// it does not fit (past `top` too, for a Core whose last signed head lies below
// others it lists). Fewer heads when the Core has no more back to its record's
// start, or when no since between two tried gives a reply that both fits and has
// `count` heads.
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
