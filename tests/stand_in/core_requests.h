// Reading the requests an ostrel sends, as a Core reads them: the "op" tag anywhere,
// the fields the op needs, other keys ignored. Pure functions; any thread.
#pragma once

#include "protocol/json/json.h"
#include "protocol/result.h"
#include "protocol/wire/request.h"

namespace stand_in {

// The fourteen ops an ostrel sends. Fails with the text the Core sends back in its
// error reply: "malformed request: " and the reader's text ("missing field
// `signature`"), or "unknown request op `x`" (the ops of the Core's other peers too).
protocol::Result<protocol::Request> read_request(const protocol::Json& message);

}  // namespace stand_in
