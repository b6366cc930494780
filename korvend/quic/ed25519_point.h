// Whether 32 bytes decode as an Ed25519 public key: the point decoding of
// RFC 8032 section 5.1.3 (y below p, x recoverable, no negative zero) and
// nothing more (small-order points are accepted). Pure; any thread.
#pragma once

#include "protocol/crypto/ed25519.h"

namespace korvend {

bool is_ed25519_point(const protocol::Ed25519Key& encoded);

}  // namespace korvend
