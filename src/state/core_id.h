// Core ids (and host ids): a 32-byte Ed25519 public key as 64 hexadecimal
// digits of either case. Pure; any thread.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "protocol/result.h"

namespace app {

using CoreId = std::array<std::uint8_t, 32>;

// The 32 id bytes; fails with "bad core id". The text is not trimmed.
protocol::Result<CoreId> parse_core_id(std::string_view text);

}  // namespace app
