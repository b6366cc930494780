// Verification of the Core's signed log heads against the pinned head keys: a head
// is valid only when its Ed25519 and its ML-DSA-65 signature both verify over the
// "brannic.head.v2" message. Pure functions; any thread.
#pragma once

#include "protocol/bytes.h"
#include "protocol/crypto/ml_dsa_65.h"
#include "protocol/wire/core_public.h"
#include "protocol/wire/signed_head.h"

namespace protocol {

// "brannic.head.v2" · first_seq · seq · timestamp_ms · head · merkle_root (88 bytes
// after the label; the signatures are not part of it).
Bytes head_message(const SignedHead& head);

// The pinned keys made ready for checking many heads: the ML-DSA-65 key unpacked
// once. Read-only once made; any number of threads may verify with it at once.
struct HeadKeys {
  Bytes ed25519;                  // as pinned
  MlDsa65PreparedKey ml_dsa_65;   // none when the pinned key is not 1952 bytes
};

HeadKeys prepare_head_keys(const CorePublic& pinned);

// Ed25519 first (key and signature lengths, then the signature), then ML-DSA-65;
// the first check that fails gives false.
bool verify_signed_head(const SignedHead& head, const HeadKeys& keys);
// The same with the keys as pinned, for a single head.
bool verify_signed_head(const SignedHead& head, const CorePublic& keys);

// The two head signatures of `head` (the stand-in Core and tests).
void sign_head(SignedHead& head, const Secret<32>& ed25519_private, std::span<const std::uint8_t> ml_dsa_65_secret);

}  // namespace protocol
