/*
 * Builds the GnuTLS half of a QUIC connection: certificate credentials from DER input, then a
 * session set up for client or server and tied to ngtcp2 through the session pointer. Credentials
 * are made first and handed to setup_tls_session, which fills a TlsSession that frees its handle
 * even when a later setup step fails. Once the handshake has run, check_agreed_alpn compares the
 * chosen application protocol with kAlpn. Failures come back as a text, for the most part GnuTLS's
 * own.
 */
#include "korvend/quic/tls_setup.h"

#include <gnutls/x509.h>
#include <ngtcp2/ngtcp2_crypto_gnutls.h>

#include <algorithm>
#include <string>

#include "korvend/quic/identity.h"
#include "korvend/quic/verifier.h"
#include "protocol/bytes.h"

namespace korvend {
namespace {

using protocol::fail;

// GnuTLS needs the compatibility mode off for QUIC.
constexpr const char* kClientPriority =
    "NORMAL:-VERS-ALL:+VERS-TLS1.3:-SIGN-ALL:+SIGN-EDDSA-ED25519:%DISABLE_TLS13_COMPAT_MODE";
// Signature algorithms stay at the NORMAL set here, so this string alone does not hold a client to
// Ed25519.
constexpr const char* kServerPriority = "NORMAL:-VERS-ALL:+VERS-TLS1.3:%DISABLE_TLS13_COMPAT_MODE";

}  // namespace

std::shared_ptr<const CryptoProvider> crypto_provider() {
  auto provider = std::make_shared<CryptoProvider>();
  // GnuTLS ends this list with a zero entry, which stops the loop.
  for (const gnutls_sign_algorithm_t* s = gnutls_sign_list(); s && *s; ++s)
    provider->signature_algorithms.push_back(*s);
  return provider;
}

protocol::Result<TlsCredentials> make_tls_credentials(std::span<const protocol::Bytes> chain,
                                                      std::span<const std::uint8_t> key_pkcs8) {
  gnutls_certificate_credentials_t raw = nullptr;
  if (int rv = gnutls_certificate_allocate_credentials(&raw); rv < 0) return fail(gnutls_strerror(rv));
  // From here each return frees the credentials, so the error paths below release only
  // certificates and key.
  TlsCredentials creds(raw, gnutls_certificate_free_credentials);

  std::vector<gnutls_x509_crt_t> crts;
  auto free_crts = [&] {
    for (auto c : crts) gnutls_x509_crt_deinit(c);
  };
  for (const protocol::Bytes& der : chain) {
    gnutls_x509_crt_t crt = nullptr;
    gnutls_x509_crt_init(&crt);
    // Stored before the import, so that free_crts also releases a certificate whose import fails.
    crts.push_back(crt);
    gnutls_datum_t d{const_cast<std::uint8_t*>(der.data()), static_cast<unsigned>(der.size())};
    if (int rv = gnutls_x509_crt_import(crt, &d, GNUTLS_X509_FMT_DER); rv < 0) {
      free_crts();
      return fail(gnutls_strerror(rv));
    }
  }

  // GnuTLS 3.7 reads only the v1 form of an Ed25519 PKCS#8 document.
  auto v1 = pkcs8_v1_of(key_pkcs8);
  // Without a v1 form the bytes go in unchanged and GnuTLS judges them. The datum below only
  // points into key_bytes, which must therefore outlive the import.
  protocol::SecretBytes key_bytes = v1 ? std::move(*v1) : protocol::SecretBytes(key_pkcs8.begin(), key_pkcs8.end());
  gnutls_x509_privkey_t key = nullptr;
  gnutls_x509_privkey_init(&key);
  gnutls_datum_t kd{key_bytes.data(), static_cast<unsigned>(key_bytes.size())};
  int rv = gnutls_x509_privkey_import_pkcs8(key, &kd, GNUTLS_X509_FMT_DER, nullptr, GNUTLS_PKCS_PLAIN);
  // Skipped after a failed import; rv carries the first error past the cleanup. GnuTLS also
  // refuses a key that does not match the first certificate.
  if (rv >= 0) rv = gnutls_certificate_set_x509_key(creds.get(), crts.data(), static_cast<int>(crts.size()), key);
  gnutls_x509_privkey_deinit(key);
  free_crts();
  if (rv < 0) return fail(gnutls_strerror(rv));
  return creds;
}

TlsSession::~TlsSession() {
  if (session) gnutls_deinit(session);
}

protocol::Status setup_tls_session(TlsSession& out, TlsRole role, const TlsCredentials& credentials,
                                   ngtcp2_crypto_conn_ref* ref, gnutls_certificate_verify_function* verify,
                                   bool alpn) {
  const bool client = role == TlsRole::client;
  // QUIC's use of TLS has no EndOfEarlyData message, hence the flag. `out` must come in empty: a
  // session already in it would be overwritten, not freed.
  int rv = gnutls_init(&out.session, (client ? GNUTLS_CLIENT : GNUTLS_SERVER) | GNUTLS_NO_END_OF_EARLY_DATA);
  if (rv < 0) return fail(gnutls_strerror(rv));
  const char* err_pos = nullptr;
  if ((rv = gnutls_priority_set_direct(out.session, client ? kClientPriority : kServerPriority, &err_pos)) < 0)
    return fail(gnutls_strerror(rv));
  if ((client ? ngtcp2_crypto_gnutls_configure_client_session(out.session)
              : ngtcp2_crypto_gnutls_configure_server_session(out.session)) != 0)
    return fail("the QUIC crypto configuration is impossible");
  // Only the pointer is kept, so `ref` must outlive the session.
  gnutls_session_set_ptr(out.session, ref);
  // GnuTLS keeps a pointer to the credentials, not a copy: they must stay alive until the session
  // is freed.
  if ((rv = gnutls_credentials_set(out.session, GNUTLS_CRD_CERTIFICATE, credentials.get())) < 0)
    return fail(gnutls_strerror(rv));
  gnutls_datum_t protocol{reinterpret_cast<unsigned char*>(const_cast<char*>(kAlpn.data())),
                          static_cast<unsigned>(kAlpn.size())};
  // A server ends the handshake when no protocol matches. A client's handshake can finish without
  // one, which check_agreed_alpn then has to catch.
  if (alpn && (rv = gnutls_alpn_set_protocols(out.session, &protocol, 1, client ? 0 : GNUTLS_ALPN_MANDATORY)) < 0)
    return fail(gnutls_strerror(rv));
  if (client) {
    if ((rv = gnutls_server_name_set(out.session, GNUTLS_NAME_DNS, kServerName.data(), kServerName.size())) < 0)
      return fail(gnutls_strerror(rv));
  } else {
    gnutls_certificate_server_set_request(out.session, GNUTLS_CERT_REQUIRE);
  }
  gnutls_session_set_verify_function(out.session, verify);
  return protocol::ok_status();
}

protocol::Status check_agreed_alpn(std::optional<std::span<const std::uint8_t>> agreed) {
  if (!agreed) return fail("the Core agreed no application protocol, " + std::string(kAlpn) + " is required");
  // Giving both ends makes the length count too: "zelk/10" and an empty name are refused.
  if (std::equal(agreed->begin(), agreed->end(), kAlpn.begin(), kAlpn.end())) return protocol::ok_status();
  // The peer's bytes, shown safely: printable ASCII as it is, anything else as \xNN.
  std::string shown;
  for (std::uint8_t b : *agreed) {
    // The backslash is escaped as well, so a \x in the text cannot be the peer's own characters.
    if (b >= 0x20 && b < 0x7f && b != '\\') {
      shown += static_cast<char>(b);
    } else {
      shown += {'\\', 'x', protocol::kHexDigits[b >> 4], protocol::kHexDigits[b & 15]};
    }
  }
  return fail("the Core agreed the application protocol \"" + shown + "\", " + std::string(kAlpn) +
              " is required");
}

protocol::Status check_agreed_alpn(gnutls_session_t session) {
  gnutls_datum_t agreed{};
  // A negative result means no protocol was selected, which is kept apart from an empty one.
  if (gnutls_alpn_get_selected_protocol(session, &agreed) < 0) return check_agreed_alpn(std::nullopt);
  return check_agreed_alpn(std::span<const std::uint8_t>(agreed.data, agreed.size));
}

}  // namespace korvend
