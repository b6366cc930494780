// The TLS 1.3 side of a QUIC connection, shared by the client and the test
// server: credentials, the crypto provider and one GnuTLS session per
// connection wired to ngtcp2. Credentials are immutable once made and may be
// shared between threads; a session belongs to its connection's strand.
#pragma once

#include <gnutls/gnutls.h>
#include <ngtcp2/ngtcp2_crypto.h>

#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "protocol/bytes.h"
#include "protocol/result.h"

namespace korvend {

inline constexpr std::string_view kAlpn = "zelk/1";
inline constexpr std::string_view kServerName = "zelk-core";

// The TLS library's default provider: the signature algorithms it can verify.
struct CryptoProvider {
  std::vector<gnutls_sign_algorithm_t> signature_algorithms;
};
std::shared_ptr<const CryptoProvider> crypto_provider();

using TlsCredentials = std::shared_ptr<gnutls_certificate_credentials_st>;

// A certificate chain (end entity first) and its PKCS#8 key. Fails with the
// TLS library's text.
protocol::Result<TlsCredentials> make_tls_credentials(std::span<const protocol::Bytes> chain,
                                                      std::span<const std::uint8_t> key_pkcs8);

enum class TlsRole { client, server };

// Owns one GnuTLS session.
struct TlsSession {
  gnutls_session_t session = nullptr;
  TlsSession() = default;
  TlsSession(const TlsSession&) = delete;
  TlsSession& operator=(const TlsSession&) = delete;
  ~TlsSession();
};

// TLS 1.3 only, ALPN "zelk/1", the certificate of `credentials`. A client
// sends the server name "zelk-core" and offers Ed25519 handshake signatures
// only; a server requires a client certificate. `verify` judges the peer's
// certificates; `ref` lets ngtcp2 find its connection from the session.
// Without `alpn` the session has no application protocol at all (a test
// server that agrees none).
protocol::Status setup_tls_session(TlsSession& out, TlsRole role, const TlsCredentials& credentials,
                                   ngtcp2_crypto_conn_ref* ref, gnutls_certificate_verify_function* verify,
                                   bool alpn = true);

// Accepts only "zelk/1" as the protocol agreed in the handshake (absent: none
// agreed). Fails with a text naming what was agreed instead.
protocol::Status check_agreed_alpn(std::optional<std::span<const std::uint8_t>> agreed);
// The same for a session whose server has spoken.
protocol::Status check_agreed_alpn(gnutls_session_t session);

}  // namespace korvend
