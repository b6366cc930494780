#include "korvend/quic/verifier.h"

#include <algorithm>

#include "korvend/quic/ed25519_point.h"

namespace korvend {

using protocol::fail;

std::optional<protocol::Ed25519Key> find_ed25519_key(std::span<const std::uint8_t> der) {
  constexpr std::size_t kHead = sizeof kEd25519KeyHeader;
  if (der.size() < kHead) return std::nullopt;
  auto first = std::search(der.begin(), der.end(), std::begin(kEd25519KeyHeader), std::end(kEd25519KeyHeader));
  if (first == der.end()) return std::nullopt;
  if (std::search(first + 1, der.end(), std::begin(kEd25519KeyHeader), std::end(kEd25519KeyHeader)) != der.end())
    return std::nullopt;
  const std::size_t i = static_cast<std::size_t>(first - der.begin());
  if (i + kHead + 32 > der.size()) return std::nullopt;
  protocol::Ed25519Key key;
  std::copy_n(der.begin() + i + kHead, 32, key.begin());
  if (!is_ed25519_point(key)) return std::nullopt;
  return key;
}

protocol::Status check_peer_certificate(const PeerCertVerifier& verifier,
                                        std::span<const std::uint8_t> end_entity,
                                        std::span<const protocol::Bytes> intermediates) {
  if (!intermediates.empty()) return fail("certificates are self-standing");
  auto key = find_ed25519_key(end_entity);
  if (!key) return fail("certificate does not carry one Ed25519 key");
  if (verifier.expected && *verifier.expected != *key) {
    return fail("peer presented " + protocol::to_hex(std::span(key->data(), 8)) + " but " +
                protocol::to_hex(std::span(verifier.expected->data(), 8)) + " was expected");
  }
  return protocol::ok_status();
}

protocol::Status check_tls12_signature() { return fail("TLS 1.2 is not accepted"); }

protocol::Status check_tls13_signature(const PeerCertVerifier& verifier, gnutls_sign_algorithm_t scheme) {
  if (scheme != GNUTLS_SIGN_EDDSA_ED25519) return fail("only Ed25519 handshakes are accepted");
  // The signature itself is verified by GnuTLS with the certificate's key.
  if (std::find(verifier.algorithms.begin(), verifier.algorithms.end(), scheme) == verifier.algorithms.end())
    return fail("only Ed25519 handshakes are accepted");
  return protocol::ok_status();
}

std::vector<gnutls_sign_algorithm_t> signature_schemes() { return {GNUTLS_SIGN_EDDSA_ED25519}; }

std::string debug_text(const PeerCertVerifier& verifier) {
  std::string out = "PeerCertVerifier { expected: ";
  if (!verifier.expected) {
    out += "None";
  } else {
    out += "Some([";
    for (std::size_t i = 0; i < verifier.expected->size(); ++i) {
      if (i) out += ", ";
      out += std::to_string((*verifier.expected)[i]);
    }
    out += "])";
  }
  out += ", algorithms: [";
  for (std::size_t i = 0; i < verifier.algorithms.size(); ++i) {
    if (i) out += ", ";
    const char* name = gnutls_sign_get_name(verifier.algorithms[i]);
    out += name ? name : "?";
  }
  out += "] }";
  return out;
}

}  // namespace korvend
