// The short key fingerprint shown to people: SHA-256 over "zelk.fingerprint.v1"
// and the key, first 8 bytes as dddd-dddd-dddd-dddd. Pure functions; any thread.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "protocol/crypto/ed25519.h"

namespace korvend {

// Never fails; any 32 bytes have a fingerprint, valid point or not.
std::string key_fingerprint(const protocol::Ed25519Key& key);

// Cuts text into consecutive pieces of `piece` characters (the last may be shorter).
std::vector<std::string> group_hex(std::string_view text, std::size_t piece = 4);

}  // namespace korvend
