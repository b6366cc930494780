/*
 * Builds the one byte string that both head signatures cover, then signs or checks it with Ed25519
 * and ML-DSA-65. Signing and both ways of verifying go through head_message, so a change to its
 * layout invalidates existing signatures.
 */
#include "protocol/crypto/head_verification.h"

#include "protocol/crypto/byte_writer.h"
#include "protocol/crypto/ed25519.h"

namespace protocol {

Bytes head_message(const SignedHead& head) {
  Bytes out = to_bytes("brannic.head.v2");
  // 88 is 3 * 8 for the integers plus 2 * 32 for head and merkle_root.
  out.reserve(out.size() + 88);
  append_u64_be(out, head.first_seq);
  append_u64_be(out, head.seq);
  append_u64_be(out, head.timestamp_ms);
  append_bytes(out, head.head);
  append_bytes(out, head.merkle_root);
  return out;
}

HeadKeys prepare_head_keys(const CorePublic& pinned) {
  return HeadKeys{pinned.ed25519, ml_dsa_65_prepare(pinned.ml_dsa_65)};
}

bool verify_signed_head(const SignedHead& head, const HeadKeys& keys) {
  Bytes message = head_message(head);
  if (!ed25519_verify(keys.ed25519, message, head.ed25519_sig)) return false;
  // The prepared key is null when the pinned one had the wrong length; testing it first avoids the
  // dereference and makes every head fail.
  return keys.ml_dsa_65 && ml_dsa_65_verify(*keys.ml_dsa_65, message, head.ml_dsa_65_sig);
}

bool verify_signed_head(const SignedHead& head, const CorePublic& keys) {
  Bytes message = head_message(head);
  if (!ed25519_verify(keys.ed25519, message, head.ed25519_sig)) return false;
  return ml_dsa_65_verify(keys.ml_dsa_65, message, head.ml_dsa_65_sig);
}

void sign_head(SignedHead& head, const Secret<32>& ed25519_private, std::span<const std::uint8_t> ml_dsa_65_secret) {
  Bytes message = head_message(head);
  auto ed25519_sig = ed25519_sign(ed25519_private, message);
  head.ed25519_sig.assign(ed25519_sig.begin(), ed25519_sig.end());
  head.ml_dsa_65_sig = ml_dsa_65_sign(ml_dsa_65_secret, message);
}

}  // namespace protocol
