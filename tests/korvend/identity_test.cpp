/*
 * Checks a device identity built from a 32-byte seed and a name: what its certificate says, how
 * its private key is encoded and how its public key is shown as a fingerprint. The certificate
 * test parses the DER again with GnuTLS, and the key tests compare against fixed bytes. Seeds are
 * constants, so the keys are the same on every run.
 */
#include <gtest/gtest.h>
#include <gnutls/x509.h>

#include "korvend/quic/fingerprint.h"
#include "korvend/quic/identity.h"
#include "korvend/quic/verifier.h"
#include "loopback.h"

namespace {

using protocol::Bytes;

// Returns the issuer or subject name as text. size goes in as the capacity of buf and comes back
// as the length written, which bounds the returned string.
std::string dn_of(const Bytes& der, bool issuer) {
  gnutls_x509_crt_t crt;
  gnutls_x509_crt_init(&crt);
  gnutls_datum_t d{const_cast<std::uint8_t*>(der.data()), static_cast<unsigned>(der.size())};
  EXPECT_GE(gnutls_x509_crt_import(crt, &d, GNUTLS_X509_FMT_DER), 0);
  char buf[256];
  size_t size = sizeof buf;
  if (issuer)
    gnutls_x509_crt_get_issuer_dn(crt, buf, &size);
  else
    gnutls_x509_crt_get_dn(crt, buf, &size);
  gnutls_x509_crt_deinit(crt);
  return std::string(buf, size);
}

TEST(DeviceIdentity, CertificateCarriesTheDeviceKeyUnderItsName) {
  auto id = korvend::make_device_identity(loopback::seed_of(1), "zelk-ostrel");
  ASSERT_TRUE(id.ok()) << id.error();
  EXPECT_EQ(dn_of(id->cert_der, false), "CN=zelk-ostrel");
  EXPECT_EQ(dn_of(id->cert_der, true), "CN=zelk-ostrel");
  EXPECT_EQ(korvend::find_ed25519_key(id->cert_der), id->public_key);

  gnutls_x509_crt_t crt;
  gnutls_x509_crt_init(&crt);
  gnutls_datum_t d{id->cert_der.data(), static_cast<unsigned>(id->cert_der.size())};
  ASSERT_GE(gnutls_x509_crt_import(crt, &d, GNUTLS_X509_FMT_DER), 0);
  EXPECT_EQ(gnutls_x509_crt_get_activation_time(crt), 157766400);    // 1975-01-01
  // This does not fit in 32 bits, so the comparison needs a 64-bit time_t.
  EXPECT_EQ(gnutls_x509_crt_get_expiration_time(crt), 67090118400);  // 4096-01-01
  EXPECT_EQ(gnutls_x509_crt_get_signature_algorithm(crt), GNUTLS_SIGN_EDDSA_ED25519);
  char san[64];
  size_t san_size = sizeof san;
  // Index 0 asks for the first alternative name; this error means there is none, so the name
  // stands in the subject alone.
  EXPECT_EQ(gnutls_x509_crt_get_subject_alt_name(crt, 0, san, &san_size, nullptr),
            GNUTLS_E_REQUESTED_DATA_NOT_AVAILABLE);
  gnutls_x509_crt_deinit(crt);
}

TEST(DeviceIdentity, SameKeyGivesSamePublicKeyAndChainOfOne) {
  auto a = korvend::make_device_identity(loopback::seed_of(9), "zelk-ostrel");
  auto b = korvend::make_device_identity(loopback::seed_of(9), "zelk-ostrel");
  ASSERT_TRUE(a.ok() && b.ok());
  // The two certificates are not compared with each other; just the key and its encoding must
  // repeat.
  EXPECT_EQ(a->public_key, b->public_key);
  EXPECT_EQ(a->key_der, b->key_der);
  EXPECT_EQ(korvend::client_cert_chain(*a), std::vector<Bytes>{a->cert_der});
  EXPECT_EQ(korvend::client_private_key(*a), a->key_der);
  // The copy handed to the TLS setup is wiped when it is dropped.
  static_assert(std::is_same_v<decltype(korvend::client_private_key(*a)), protocol::SecretBytes>);
}

TEST(DeviceIdentity, KeyIsPkcs8Version2WithSeedAndPublicKey) {
  // RFC 8032 test vector 1.
  const Bytes seed = {0x9d, 0x61, 0xb1, 0x9d, 0xef, 0xfd, 0x5a, 0x60, 0xba, 0x84, 0x4a, 0xf4, 0x92, 0xec, 0x2c, 0xc4,
                      0x44, 0x49, 0xc5, 0x69, 0x7b, 0x32, 0x69, 0x19, 0x70, 0x3b, 0xac, 0x03, 0x1c, 0xae, 0x7f, 0x60};
  const protocol::Ed25519Key pub = {0xd7, 0x5a, 0x98, 0x01, 0x82, 0xb1, 0x0a, 0xb7, 0xd5, 0x4b, 0xfe,
                                   0xd3, 0xc9, 0x64, 0x07, 0x3a, 0x0e, 0xe1, 0x72, 0xf3, 0xda, 0xa6,
                                   0x23, 0x25, 0xaf, 0x02, 0x1a, 0x68, 0xf7, 0x07, 0x51, 0x1a};
  auto id = korvend::make_device_identity(std::span<const std::uint8_t, 32>(seed.data(), 32), "zelk-ostrel");
  ASSERT_TRUE(id.ok()) << id.error();
  EXPECT_EQ(id->public_key, pub);
  // The second byte, 0x51, is 81 and counts what follows it: 14 more bytes here, 32 of seed, 3
  // before the public key and 32 of public key.
  Bytes expected = {0x30, 0x51, 0x02, 0x01, 0x01, 0x30, 0x05, 0x06, 0x03, 0x2b, 0x65, 0x70, 0x04, 0x22, 0x04, 0x20};
  expected.insert(expected.end(), seed.begin(), seed.end());
  expected.insert(expected.end(), {0x81, 0x21, 0x00});
  expected.insert(expected.end(), pub.begin(), pub.end());
  EXPECT_EQ(Bytes(id->key_der.begin(), id->key_der.end()), expected);

  auto v1 = korvend::pkcs8_v1_of(id->key_der);
  ASSERT_TRUE(v1.ok());
  // Without the public key the length is 14 + 32 = 46, or 0x2e, and the version byte drops from 1
  // to 0.
  Bytes expected_v1 = {0x30, 0x2e, 0x02, 0x01, 0x00, 0x30, 0x05, 0x06, 0x03, 0x2b, 0x65, 0x70, 0x04, 0x22, 0x04, 0x20};
  expected_v1.insert(expected_v1.end(), seed.begin(), seed.end());
  EXPECT_EQ(Bytes(v1->begin(), v1->end()), expected_v1);
  // The conversion refuses its own output as input.
  EXPECT_FALSE(korvend::pkcs8_v1_of(expected_v1).ok());
}

TEST(Fingerprint, KnownValuesForAnyBytes) {
  protocol::Ed25519Key zero{};
  protocol::Ed25519Key ones;
  ones.fill(0xff);  // no valid point; still has a fingerprint
  EXPECT_EQ(korvend::key_fingerprint(zero), "05cd-0b80-1634-cc42");
  EXPECT_EQ(korvend::key_fingerprint(ones), "3199-dceb-08b9-cd7b");
  // Ten characters split 4, 4, 2: a short last group is kept without padding.
  EXPECT_EQ(korvend::group_hex("abcdefghij"), (std::vector<std::string>{"abcd", "efgh", "ij"}));
}

}  // namespace
