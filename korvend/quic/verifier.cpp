/*
 * Judges a peer by the one Ed25519 key in its certificate, not by a chain or a name. The key is
 * read twice, by a byte scan and by GnuTLS's parser, and counts only when both agree;
 * check_peer_certificate then compares it with the expected key, if one is set. The other checks
 * hold the handshake to TLS 1.3 with Ed25519 signatures.
 */
#include "korvend/quic/verifier.h"

#include <gnutls/x509.h>

#include <algorithm>
#include <memory>

#include "korvend/quic/ed25519_point.h"

namespace korvend {

using protocol::fail;

std::optional<protocol::Ed25519Key> find_ed25519_key(std::span<const std::uint8_t> der) {
  constexpr std::size_t kHead = sizeof kEd25519KeyHeader;
  if (der.size() < kHead) return std::nullopt;
  auto first = std::search(der.begin(), der.end(), std::begin(kEd25519KeyHeader), std::end(kEd25519KeyHeader));
  if (first == der.end()) return std::nullopt;
  // Starting one byte on finds even an overlapping second header. Two matches leave open which key
  // is meant, so neither is taken.
  if (std::search(first + 1, der.end(), std::begin(kEd25519KeyHeader), std::end(kEd25519KeyHeader)) != der.end())
    return std::nullopt;
  const std::size_t i = static_cast<std::size_t>(first - der.begin());
  // With the header at offset 100, the key is the 32 bytes from 100 + kHead; input that ends
  // sooner is refused before the copy.
  if (i + kHead + 32 > der.size()) return std::nullopt;
  protocol::Ed25519Key key;
  std::copy_n(der.begin() + i + kHead, 32, key.begin());
  if (!is_ed25519_point(key)) return std::nullopt;
  return key;
}

namespace {

// The Ed25519 key of the SubjectPublicKeyInfo, as GnuTLS imports it for the handshake.
std::optional<protocol::Ed25519Key> parsed_ed25519_key(std::span<const std::uint8_t> der) {
  gnutls_x509_crt_t raw = nullptr;
  if (gnutls_x509_crt_init(&raw) < 0) return std::nullopt;
  // Frees the certificate on each return below.
  std::unique_ptr<gnutls_x509_crt_int, void (*)(gnutls_x509_crt_t)> crt(raw, gnutls_x509_crt_deinit);
  gnutls_datum_t d{const_cast<std::uint8_t*>(der.data()), static_cast<unsigned>(der.size())};
  if (gnutls_x509_crt_import(crt.get(), &d, GNUTLS_X509_FMT_DER) < 0) return std::nullopt;
  if (gnutls_x509_crt_get_pk_algorithm(crt.get(), nullptr) != GNUTLS_PK_EDDSA_ED25519) return std::nullopt;
  gnutls_ecc_curve_t curve = GNUTLS_ECC_CURVE_INVALID;
  // GnuTLS allocates the coordinates and the caller frees them. An Ed25519 key has only x; y stays
  // null, which gnutls_free accepts.
  gnutls_datum_t x{}, y{};
  if (gnutls_x509_crt_get_pk_ecc_raw(crt.get(), &curve, &x, &y) < 0) return std::nullopt;
  std::optional<protocol::Ed25519Key> key;
  if (curve == GNUTLS_ECC_CURVE_ED25519 && x.size == 32) {
    key.emplace();
    std::copy_n(x.data, 32, key->begin());
  }
  gnutls_free(x.data);
  gnutls_free(y.data);
  return key;
}

}  // namespace

std::optional<protocol::Ed25519Key> certificate_ed25519_key(std::span<const std::uint8_t> der) {
  auto scanned = find_ed25519_key(der);
  // An empty parse result differs from a found key, so a parse failure ends here too. Agreement
  // means the key compared later is the one GnuTLS verifies the handshake with.
  if (!scanned || parsed_ed25519_key(der) != scanned) return std::nullopt;
  return scanned;
}

protocol::Status check_peer_certificate(const PeerCertVerifier& verifier,
                                        std::span<const std::uint8_t> end_entity,
                                        std::span<const protocol::Bytes> intermediates) {
  if (!intermediates.empty()) return fail("certificates are self-standing");
  auto key = certificate_ed25519_key(end_entity);
  if (!key) return fail("certificate does not carry one Ed25519 key");
  // Without an expected key, a certificate with one valid Ed25519 key passes, whoever holds it.
  if (verifier.expected && *verifier.expected != *key) {
    // Eight bytes, 16 hex digits, are shown of each key; the comparison above covers all 32.
    return fail("peer presented " + protocol::to_hex(std::span(key->data(), 8)) + " but " +
                protocol::to_hex(std::span(verifier.expected->data(), 8)) + " was expected");
  }
  return protocol::ok_status();
}

protocol::Status check_tls12_signature() { return fail("TLS 1.2 is not accepted"); }

protocol::Status check_tls13_signature(const PeerCertVerifier& verifier, gnutls_sign_algorithm_t scheme) {
  // Two conditions must hold: the scheme is Ed25519, and the verifier's own list contains it. An
  // empty list therefore refuses each handshake.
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
      // Bytes are written in decimal, so 0x1f appears as 31.
      out += std::to_string((*verifier.expected)[i]);
    }
    out += "])";
  }
  out += ", algorithms: [";
  for (std::size_t i = 0; i < verifier.algorithms.size(); ++i) {
    if (i) out += ", ";
    // GnuTLS returns null for an algorithm it does not know, and adding that to a string would be
    // undefined.
    const char* name = gnutls_sign_get_name(verifier.algorithms[i]);
    out += name ? name : "?";
  }
  out += "] }";
  return out;
}

}  // namespace korvend
