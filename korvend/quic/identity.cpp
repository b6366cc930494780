/*
 * Turns a 32-byte seed into a self-signed Ed25519 certificate and a PKCS#8 key document. libsodium
 * derives the public key, encode_pkcs8 stores both halves as v2, and pkcs8_v1_of cuts that down to
 * the form GnuTLS imports for signing. The v1 copy serves only that import; the identity keeps v2.
 */
#include "korvend/quic/identity.h"

#include <gnutls/abstract.h>
#include <gnutls/crypto.h>
#include <gnutls/gnutls.h>
#include <gnutls/x509.h>
#include <sodium.h>

#include <array>
#include <ctime>
#include <memory>
#include <string>

namespace korvend {
namespace {

using protocol::Bytes;
using protocol::fail;

// Both limits are fixed, so the validity period does not depend on the device's clock. The later
// one does not fit in 32 bits.
constexpr std::time_t kNotBefore = 157766400;     // 1975-01-01 00:00:00 UTC
constexpr std::time_t kNotAfter = 67090118400;    // 4096-01-01 00:00:00 UTC

// 30 51 | 02 01 01 | 30 05 06 03 2b 65 70 | 04 22 04 20
constexpr std::array<std::uint8_t, 16> kV2Head = {0x30, 0x51, 0x02, 0x01, 0x01, 0x30, 0x05, 0x06,
                                                  0x03, 0x2b, 0x65, 0x70, 0x04, 0x22, 0x04, 0x20};
// [1] IMPLICIT BIT STRING, 33 bytes: 00 then the key
constexpr std::array<std::uint8_t, 3> kV2PublicHead = {0x81, 0x21, 0x00};
// 16 + 32 + 3 + 32 = 83 bytes: the outer length 0x51 (81) plus its own two header bytes.
constexpr std::size_t kV2Size = kV2Head.size() + 32 + kV2PublicHead.size() + 32;
constexpr std::array<std::uint8_t, 5> kV1Start = {0x30, 0x2e, 0x02, 0x01, 0x00};

struct CrtDeleter {
  void operator()(gnutls_x509_crt_t c) const { gnutls_x509_crt_deinit(c); }
};
struct KeyDeleter {
  void operator()(gnutls_x509_privkey_t k) const { gnutls_x509_privkey_deinit(k); }
};

std::string gnutls_text(int rv) { return gnutls_strerror(rv); }

}  // namespace

protocol::SecretBytes encode_pkcs8(std::span<const std::uint8_t, 32> seed, const protocol::Ed25519Key& public_key) {
  protocol::SecretBytes out;
  // Reserving the full size keeps the buffer from moving once the seed is in it.
  out.reserve(kV2Size);
  out.insert(out.end(), kV2Head.begin(), kV2Head.end());
  out.insert(out.end(), seed.begin(), seed.end());
  out.insert(out.end(), kV2PublicHead.begin(), kV2PublicHead.end());
  out.insert(out.end(), public_key.begin(), public_key.end());
  return out;
}

protocol::Result<protocol::SecretBytes> pkcs8_v1_of(std::span<const std::uint8_t> v2) {
  // The size is tested first, so the comparison cannot read past a short input.
  if (v2.size() != kV2Size || !std::equal(kV2Head.begin(), kV2Head.end(), v2.begin()))
    return fail("not an Ed25519 PKCS#8 document");
  protocol::SecretBytes out(kV1Start.begin(), kV1Start.end());
  // Skips v2's five bytes of outer header and version, then copies the 11 remaining head bytes and
  // the seed, leaving out the public key. 5 + 11 + 32 = 48, which is the length 0x2e (46) plus
  // two.
  out.insert(out.end(), v2.begin() + kV1Start.size(), v2.begin() + kV2Head.size() + 32);
  return out;
}

protocol::Result<DeviceIdentity> make_device_identity(std::span<const std::uint8_t, 32> seed,
                                                      std::string_view common_name) {
  DeviceIdentity id;
  {
    std::array<std::uint8_t, crypto_sign_SECRETKEYBYTES> secret;
    // Only the public key is wanted from this call; the expanded secret is wiped once it has been
    // made.
    if (crypto_sign_seed_keypair(id.public_key.data(), secret.data(), seed.data()) != 0)
      return fail("pkcs8: the key cannot be expanded");
    sodium_memzero(secret.data(), secret.size());
  }
  id.key_der = encode_pkcs8(seed, id.public_key);

  auto v1 = pkcs8_v1_of(id.key_der);
  if (!v1) return fail("pkcs8: " + v1.error());
  gnutls_x509_privkey_t raw_key = nullptr;
  if (int rv = gnutls_x509_privkey_init(&raw_key); rv < 0) return fail("keypair: " + gnutls_text(rv));
  // Owns the handle from here on, so each early return below releases it.
  std::unique_ptr<gnutls_x509_privkey_int, KeyDeleter> key(raw_key);
  // Borrows v1's bytes, so v1 must stay alive until the import returns.
  gnutls_datum_t der{v1->data(), static_cast<unsigned>(v1->size())};
  int rv = gnutls_x509_privkey_import_pkcs8(key.get(), &der, GNUTLS_X509_FMT_DER, nullptr, GNUTLS_PKCS_PLAIN);
  if (rv < 0) return fail("keypair: " + gnutls_text(rv));

  gnutls_x509_crt_t raw_crt = nullptr;
  if ((rv = gnutls_x509_crt_init(&raw_crt)) < 0) return fail("certificate: " + gnutls_text(rv));
  std::unique_ptr<gnutls_x509_crt_int, CrtDeleter> crt(raw_crt);
  std::array<std::uint8_t, 16> serial;
  gnutls_rnd(GNUTLS_RND_NONCE, serial.data(), serial.size());
  // A set top bit would make the DER integer negative; a first byte of 0x9c becomes 0x1c.
  serial[0] &= 0x7f;  // a positive INTEGER
  const std::string cn(common_name);
  // Stops at the first failing call, with its code left in rv for the message. Signing comes last
  // because the signature covers the fields set before it; passing the certificate as its own
  // issuer makes it self-signed.
  if ((rv = gnutls_x509_crt_set_version(crt.get(), 3)) < 0 ||
      (rv = gnutls_x509_crt_set_serial(crt.get(), serial.data(), serial.size())) < 0 ||
      (rv = gnutls_x509_crt_set_activation_time(crt.get(), kNotBefore)) < 0 ||
      (rv = gnutls_x509_crt_set_expiration_time(crt.get(), kNotAfter)) < 0 ||
      (rv = gnutls_x509_crt_set_dn_by_oid(crt.get(), GNUTLS_OID_X520_COMMON_NAME, 0, cn.data(),
                                          static_cast<unsigned>(cn.size()))) < 0 ||
      (rv = gnutls_x509_crt_set_key(crt.get(), key.get())) < 0 ||
      (rv = gnutls_x509_crt_sign2(crt.get(), crt.get(), key.get(), GNUTLS_DIG_SHA512, 0)) < 0)
    return fail("certificate: " + gnutls_text(rv));
  gnutls_datum_t out{};
  if ((rv = gnutls_x509_crt_export2(crt.get(), GNUTLS_X509_FMT_DER, &out)) < 0)
    return fail("certificate: " + gnutls_text(rv));
  // GnuTLS allocated this buffer, so it is copied out before being freed.
  id.cert_der.assign(out.data, out.data + out.size);
  gnutls_free(out.data);
  return id;
}

std::vector<Bytes> client_cert_chain(const DeviceIdentity& identity) { return {identity.cert_der}; }

// Gives the v2 form, with the public key, not the v1 form used for the import.
protocol::SecretBytes client_private_key(const DeviceIdentity& identity) { return identity.key_der; }

}  // namespace korvend
