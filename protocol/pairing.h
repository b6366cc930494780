// Pairing values: the hash of the Core's head keys, the transcript the owner
// signs, the six-digit confirmation code and the epoch public key handed to the
// Core. Pure functions; any thread.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>

#include "protocol/bytes.h"
#include "protocol/secret.h"

namespace protocol {

// X25519 of the (clamped) epoch secret and the base point 9.
std::array<std::uint8_t, 32> epoch_public_key(const Secret<32>& epoch_secret);

}  // namespace protocol
