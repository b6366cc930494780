// PeerCertVerifier: how the app judges the Core's certificate. No CA, name or
// date is looked at; the Core is known only by the one raw Ed25519 key in its
// certificate, optionally pinned. Immutable; any thread.
#pragma once

#include <gnutls/gnutls.h>

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "protocol/bytes.h"
#include "protocol/crypto/ed25519.h"
#include "protocol/result.h"

namespace korvend {

struct PeerCertVerifier {
  std::optional<protocol::Ed25519Key> expected;  // absent: any one valid Ed25519 key is accepted
  std::vector<gnutls_sign_algorithm_t> algorithms;  // the provider's table, for handshake signatures
};

// The 12-byte DER start of an Ed25519 SubjectPublicKeyInfo.
inline constexpr std::uint8_t kEd25519KeyHeader[12] = {0x30, 0x2a, 0x30, 0x05, 0x06, 0x03,
                                                       0x2b, 0x65, 0x70, 0x03, 0x21, 0x00};

// The 32 bytes after the key header, when the header occurs exactly once in
// the bytes (scanned, not parsed) and they are a valid point.
std::optional<protocol::Ed25519Key> find_ed25519_key(std::span<const std::uint8_t> der);

// The certificate's key: find_ed25519_key's, when it is also the Ed25519 key
// of the certificate's SubjectPublicKeyInfo as GnuTLS reads it (the key that
// verifies the handshake signature), byte for byte. A certificate can hide
// its real key from the scan (a length in long form, NULL parameters) and show
// the header before another key elsewhere; it has no key here.
std::optional<protocol::Ed25519Key> certificate_ed25519_key(std::span<const std::uint8_t> der);

// Fails with "certificates are self-standing", "certificate does not carry one
// Ed25519 key" or "peer presented {} but {} was expected".
protocol::Status check_peer_certificate(const PeerCertVerifier& verifier,
                                        std::span<const std::uint8_t> end_entity,
                                        std::span<const protocol::Bytes> intermediates);

// Always fails: "TLS 1.2 is not accepted".
protocol::Status check_tls12_signature();
// Fails "only Ed25519 handshakes are accepted" for any other scheme, or when
// the provider's table cannot verify it.
protocol::Status check_tls13_signature(const PeerCertVerifier& verifier, gnutls_sign_algorithm_t scheme);
// Exactly one entry: Ed25519.
std::vector<gnutls_sign_algorithm_t> signature_schemes();

// "PeerCertVerifier { expected: None, algorithms: [...] }"
std::string debug_text(const PeerCertVerifier& verifier);

}  // namespace korvend
