// Whether 32 bytes decode as an Ed25519 public key: the point decoding of
// RFC 8032 section 5.1.3 (y below p, x recoverable, no negative zero) and
// nothing more (small-order points are accepted). Pure; any thread.
#pragma once

#include "korvend/quic/ed25519_key.h"

namespace korvend {

bool is_ed25519_point(const Ed25519Key& encoded);

}  // namespace korvend
