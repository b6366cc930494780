// The reply check shared by the commands: a failed request passes its text on,
// and a reply of another kind than the one expected fails with "unexpected
// answer: " and that reply's debug text. Pure; any thread.
#pragma once

#include <string>
#include <utility>
#include <variant>

#include "protocol/response.h"
#include "protocol/result.h"

namespace app {

template <class Reply>
protocol::Result<Reply> expect_reply(protocol::Result<protocol::Response> reply) {
  if (!reply) return reply.failure();
  if (Reply* wanted = std::get_if<Reply>(&reply->kind)) return std::move(*wanted);
  return protocol::fail("unexpected answer: " + protocol::response_debug_text(*reply));
}

// The outcome of an order answered by an ack: JSON null, or the check's failure.
inline protocol::Result<std::string> null_on_ack(protocol::Result<protocol::Response> reply) {
  auto ack = expect_reply<protocol::AckReply>(std::move(reply));
  if (!ack) return ack.failure();
  return std::string("null");
}

}  // namespace app
