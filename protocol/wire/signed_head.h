// SignedHead: one signed head of the Core's log, as listed in a `heads` reply. Read only;
// the signatures are checked elsewhere. Pure functions, any thread.
#pragma once

#include <cstdint>
#include <string>

#include "protocol/bytes.h"
#include "protocol/crypto/sha256.h"
#include "protocol/json/json.h"
#include "protocol/result.h"
#include "protocol/wire/record_reader.h"

namespace protocol {

struct SignedHead {
  std::uint64_t first_seq = 0;
  std::uint64_t seq = 0;
  std::uint64_t timestamp_ms = 0;
  Digest head{};
  Digest merkle_root{};
  Bytes ed25519_sig;    // any length here; verification wants 64 bytes
  Bytes ml_dsa_65_sig;  // any length here; verification wants 3309 bytes

  friend bool operator==(const SignedHead&, const SignedHead&) = default;
};

// Every field required; head and merkle_root exactly 32 bytes.
Status read_json(const Json& value, JsonSource source, SignedHead& out);

// SignedHead { first_seq: 0, seq: 7, timestamp_ms: 12, head: [171, ...], ... }
void append_debug(std::string& out, const SignedHead& head);

}  // namespace protocol
