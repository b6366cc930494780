// Core ids (and host ids): a 32-byte Ed25519 public key as 64 hexadecimal
// digits of either case. Pure; any thread.
#pragma once

#include <string_view>

#include "protocol/crypto/ed25519.h"
#include "protocol/result.h"

namespace app {

// The 32 id bytes; fails with "bad core id". The text is not trimmed.
protocol::Result<protocol::Ed25519Key> parse_core_id(std::string_view text);

}  // namespace app
