// Framed requests: one bidirectional stream per request, one frame each way
// (4-byte big-endian length, then at most 4,194,304 bytes of JSON). Any
// thread; the stream work runs on the connection's strand and the caller
// resumes on its own executor. Several requests may share a connection.
#pragma once

#include <asio.hpp>

#include <chrono>
#include <optional>
#include <string_view>

#include "korvend/quic/connection.h"
#include "protocol/bytes.h"
#include "protocol/result.h"

namespace korvend {

struct RequestLimits {
  std::chrono::milliseconds reply{10'000};  // from the start of the request to the whole reply
};

// The frame of a JSON body, or "message too large".
protocol::Result<protocol::Bytes> frame_body(std::string_view body);

// Sends `frame` on a new stream, ends the sending half and reads one reply
// frame; gives its body. Fails with the transport's text, "message too large"
// for a refused reply length, or "request timed out" once `deadline` passes
// (the stream is then abandoned).
asio::awaitable<protocol::Result<protocol::Bytes>> exchange_frame(
    const Connection& connection, protocol::Bytes frame,
    std::optional<std::chrono::steady_clock::time_point> deadline = std::nullopt);

}  // namespace korvend
