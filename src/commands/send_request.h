// How every command talks to the Core: send_request sends one request under the
// request limit, and expect_reply checks that the reply is the kind the command
// asked for. Neither touches the cached link. Any thread; several requests may
// run on one connection at once.
#pragma once

#include <asio/awaitable.hpp>

#include <span>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "korvend/quic/connection.h"
#include "korvend/quic/frame.h"
#include "protocol/result.h"
#include "protocol/wire/request.h"
#include "protocol/wire/response.h"
#include "src/failure_texts.h"

namespace app {

// The Core's reply, or the failure of the request; an `error` reply becomes a
// failure with the Core's message exactly as sent. The request is encoded at the
// call; it need not outlive it.
asio::awaitable<protocol::Result<protocol::Response>> send_request(korvend::Connection connection,
                                                                    const protocol::Request& request,
                                                                    korvend::RequestLimits limits = {});

// The same request's reply as the Core sent it, not yet read: the body of its
// frame, or the failure of the request. read_reply then reads the body as
// send_request would.
asio::awaitable<protocol::Result<protocol::Bytes>> send_request_body(korvend::Connection connection,
                                                                      const protocol::Request& request,
                                                                      korvend::RequestLimits limits = {});
// The bodies of several requests' replies, or their failures, in their order: asked
// one after another, each as send_request_body asks it.
asio::awaitable<std::vector<protocol::Result<protocol::Bytes>>> send_request_bodies(
    korvend::Connection connection, std::span<const protocol::Request> requests, korvend::RequestLimits limits = {});
protocol::Result<protocol::Response> read_reply(const protocol::Bytes& body);

// The reply as kind Reply. A failed request passes its text on; a reply of
// another kind fails with kUnexpectedAnswer and that reply's debug text.
template <class Reply>
protocol::Result<Reply> expect_reply(protocol::Result<protocol::Response> reply) {
  if (!reply) return reply.failure();
  if (Reply* wanted = std::get_if<Reply>(&reply->kind)) return std::move(*wanted);
  return protocol::fail(std::string(kUnexpectedAnswer) + protocol::response_debug_text(*reply));
}

// The outcome of an order answered by an ack: JSON null, or the check's failure.
inline protocol::Result<std::string> null_on_ack(protocol::Result<protocol::Response> reply) {
  auto ack = expect_reply<protocol::AckReply>(std::move(reply));
  if (!ack) return ack.failure();
  return std::string("null");
}

}  // namespace app
