#include "protocol/crypto/ed25519.h"

#include <gnutls/abstract.h>
#include <gnutls/gnutls.h>
#include <sodium.h>

#include "protocol/crypto/gnutls_datum.h"
#include "protocol/crypto/sodium_init.h"

namespace protocol {
namespace {

struct SodiumKeyPair {
  std::array<std::uint8_t, crypto_sign_PUBLICKEYBYTES> public_key;
  Secret<crypto_sign_SECRETKEYBYTES> secret_key;
  explicit SodiumKeyPair(const Secret<32>& seed) {
    init_sodium();
    crypto_sign_seed_keypair(public_key.data(), secret_key.data(), seed.data());
  }
};

}  // namespace

// GnuTLS checks S < L, decodes A and R with RFC 8032 point decoding (non-canonical
// encodings fail) and compares [S]B with R + [k]A without cofactor and without a
// small-order test; the tests pin that behaviour with vectors.
bool ed25519_verify(std::span<const std::uint8_t> public_key, std::span<const std::uint8_t> message,
                    std::span<const std::uint8_t> signature) {
  if (public_key.size() != 32 || signature.size() != 64) return false;
  gnutls_pubkey_t key;
  if (gnutls_pubkey_init(&key) < 0) return false;
  gnutls_datum_t x = datum(public_key);
  bool ok = gnutls_pubkey_import_ecc_raw(key, GNUTLS_ECC_CURVE_ED25519, &x, nullptr) >= 0;
  if (ok) {
    gnutls_datum_t data = datum(message);
    gnutls_datum_t sig = datum(signature);
    ok = gnutls_pubkey_verify_data2(key, GNUTLS_SIGN_EDDSA_ED25519, 0, &data, &sig) >= 0;
  }
  gnutls_pubkey_deinit(key);
  return ok;
}

Ed25519Key ed25519_public_key(const Secret<32>& private_key) {
  return SodiumKeyPair(private_key).public_key;
}

std::array<std::uint8_t, 64> ed25519_sign(const Secret<32>& private_key, std::span<const std::uint8_t> message) {
  SodiumKeyPair pair(private_key);
  std::array<std::uint8_t, 64> signature;
  crypto_sign_detached(signature.data(), nullptr, message.data(), message.size(), pair.secret_key.data());
  return signature;
}

}  // namespace protocol
