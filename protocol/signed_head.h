// SignedHead: one signed head of the Core's log, as listed in a `heads` reply. Read only;
// the signatures are checked elsewhere. Pure functions, any thread.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "protocol/bytes.h"
#include "protocol/json.h"
#include "protocol/json_reader.h"
#include "protocol/record_reader.h"
#include "protocol/result.h"

namespace protocol {

using Digest = std::array<std::uint8_t, 32>;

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

Result<SignedHead> signed_head_from_json(const Json& value, JsonSource source = JsonSource::reply);

// One SignedHead straight from the text at `depth` (see text_record_reader.h); false when
// the tree reader must decide.
bool signed_head_from_text(JsonParser& p, int depth, SignedHead& out);

// A string of exactly 64 hexadecimal digits; other lengths fail with "digest must be 32 bytes"
// after the hexadecimal decoding itself.
Result<Digest> digest_from_hex(const Json& value);

// SignedHead { first_seq: 0, seq: 7, timestamp_ms: 12, head: [171, ...], ... }
void append_debug(std::string& out, const SignedHead& head);

}  // namespace protocol
