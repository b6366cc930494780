// Framed requests: one bidirectional stream per request, one frame each way
// (4-byte big-endian length, then at most 4,194,304 bytes of JSON). Any
// thread; the stream work runs on the connection's strand and the caller
// resumes on its own executor. Several requests may share a connection.
#pragma once

#include <asio.hpp>

#include <chrono>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "korvend/quic/connection.h"
#include "protocol/bytes.h"
#include "protocol/result.h"
#include "protocol/wire/request.h"
#include "protocol/wire/response.h"

namespace korvend {

// A frame over the limit, either way; such a failure has the kind
// protocol::FailureKind::frame_too_large, which a Core's error reply never has.
inline constexpr std::string_view kMessageTooLarge = "message too large";

struct RequestLimits {
  std::chrono::milliseconds reply{10'000};  // from the start of the request to the whole reply
};

// The request as compact JSON in one frame, or "message too large".
protocol::Result<protocol::Bytes> encode_frame(const protocol::Request& request);

// One request on its own stream, one Response back, under a limit taken when the
// request starts (10 s): past it the stream is abandoned and the failure is "request
// timed out". Fails also with the transport's text, "message too large" or
// "malformed message: ...". The request is encoded at the call; it need not outlive it.
asio::awaitable<protocol::Result<protocol::Response>> request(Connection connection,
                                                               const protocol::Request& request,
                                                               RequestLimits limits = {});

// The same request's reply body as it came, not yet read: the same failures but
// "malformed message: ...".
asio::awaitable<protocol::Result<protocol::Bytes>> request_body(Connection connection,
                                                                const protocol::Request& request,
                                                                RequestLimits limits = {});

// The reply bodies of `requests`, asked one after another as request_body asks
// each (the next once the last has its reply or failure; each under its own
// limit, from its own start), with one hand-over to the connection's thread and
// back for all of them.
asio::awaitable<std::vector<protocol::Result<protocol::Bytes>>> request_bodies(
    Connection connection, std::span<const protocol::Request> requests, RequestLimits limits = {});

// The frame of a JSON body, or "message too large".
protocol::Result<protocol::Bytes> frame_body(std::string_view body);

// A reply body read as one Response: "malformed message: " and the reader's
// text when it is none. Only JSON whitespace may follow the value.
protocol::Result<protocol::Response> parse_reply(const protocol::Bytes& body);

// Sends `frame` on a new stream, ends the sending half and reads one reply
// frame; gives its body. Fails with the transport's text, "message too large"
// for a refused reply length, or "request timed out" once `deadline` passes
// (the stream is then abandoned).
asio::awaitable<protocol::Result<protocol::Bytes>> exchange_frame(
    Connection connection, protocol::Bytes frame,
    std::optional<std::chrono::steady_clock::time_point> deadline = std::nullopt);

}  // namespace korvend
