// A raw 32-byte Ed25519 public key, the form in which the Core is pinned and
// the device presents itself. A plain value; any thread.
#pragma once

#include <array>
#include <cstdint>

namespace korvend {

using Ed25519Key = std::array<std::uint8_t, 32>;

}  // namespace korvend
