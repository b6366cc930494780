// ask: how every command talks to the Core. One request under the request
// limit; an `error` reply becomes a failure with the Core's message exactly
// as sent. Never touches the cached link. Any thread; several may run on one
// connection at once.
#pragma once

#include <asio.hpp>

#include "korvend/quic/connection.h"
#include "korvend/quic/frame.h"
#include "protocol/request.h"
#include "protocol/response.h"
#include "protocol/result.h"

namespace app {

// Whether the reply is the kind the command expected is the command's business.
// The request is encoded at the call; it need not outlive it.
asio::awaitable<protocol::Result<protocol::Response>> ask(korvend::Connection connection,
                                                           const protocol::Request& request,
                                                           korvend::RequestLimits limits = {});

// The failure of a reply of another kind than the command expected:
// "unexpected answer: " and the reply's debug text.
protocol::Failure unexpected_answer(const protocol::Response& reply);

}  // namespace app
