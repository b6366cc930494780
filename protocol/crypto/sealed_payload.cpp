/*
 * Opens and seals record payloads along one path: an X25519 shared secret goes through seal_key to
 * give the AEAD key. Both sides must hand seal_key the same two public keys in the same order;
 * open_sealed recomputes its own from the epoch secret, while seal is given it. The four-argument
 * seal does the work, and the shorter one only supplies random inputs.
 */
#include "protocol/crypto/sealed_payload.h"

#include <sodium.h>

#include "protocol/crypto/byte_writer.h"
#include "protocol/crypto/hkdf.h"
#include "protocol/crypto/sodium_init.h"

namespace protocol {
namespace {

constexpr std::size_t kKeySize = 32;
constexpr std::size_t kNonceSize = crypto_aead_xchacha20poly1305_ietf_NPUBBYTES;  // 24
constexpr std::size_t kTagSize = crypto_aead_xchacha20poly1305_ietf_ABYTES;       // 16
constexpr std::size_t kHeaderSize = kKeySize + kNonceSize;
static_assert(kNonceSize == 24 && kTagSize == 16);

constexpr std::string_view kSealInfo = "brannic.seal.v1";

}  // namespace

Secret<32> seal_key(const Secret<32>& shared_secret, std::span<const std::uint8_t, 32> ephemeral_public,
                    std::span<const std::uint8_t, 32> own_public) {
  std::array<std::uint8_t, 64> salt;
  std::copy(ephemeral_public.begin(), ephemeral_public.end(), salt.begin());
  std::copy(own_public.begin(), own_public.end(), salt.begin() + 32);
  Secret<32> key;
  hkdf_sha256(salt, shared_secret.span(),
              std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(kSealInfo.data()), kSealInfo.size()),
              key.bytes);
  return key;
}

std::variant<Bytes, SealError> open_sealed(const Secret<32>& epoch_secret, std::span<const std::uint8_t> blob) {
  init_sodium();
  // Has to precede the fixed-size slices below, which need at least 56 bytes.
  if (blob.size() < kHeaderSize) return SealError::Malformed;
  std::span<const std::uint8_t, 32> ephemeral_public = blob.first<32>();
  std::span<const std::uint8_t> nonce = blob.subspan(kKeySize, kNonceSize);
  std::span<const std::uint8_t> sealed = blob.subspan(kHeaderSize);

  std::array<std::uint8_t, 32> own_public;
  crypto_scalarmult_base(own_public.data(), epoch_secret.data());
  Secret<32> shared;
  // libsodium refuses (and zero-fills) when the result is all zero: a small-order key.
  if (crypto_scalarmult(shared.data(), epoch_secret.data(), ephemeral_public.data()) != 0 ||
      sodium_is_zero(shared.data(), shared.size())) {
    // Decided before the tag length is looked at, so a small-order key is Malformed even when the
    // tag is missing too.
    return SealError::Malformed;
  }
  Secret<32> key = seal_key(shared, ephemeral_public, own_public);
  // Without this check the subtraction below would wrap around. A 60-byte blob leaves 4 bytes
  // here, fewer than a tag.
  if (sealed.size() < kTagSize) return SealError::Undecryptable;

  Bytes plaintext(sealed.size() - kTagSize);
  unsigned long long length = 0;
  // The associated data must be the same ephemeral key bytes that seal passed, or the tag check
  // fails.
  if (crypto_aead_xchacha20poly1305_ietf_decrypt(plaintext.data(), &length, nullptr, sealed.data(), sealed.size(),
                                                 ephemeral_public.data(), ephemeral_public.size(), nonce.data(),
                                                 key.data()) != 0) {
    return SealError::Undecryptable;
  }
  plaintext.resize(length);
  return plaintext;
}

// A pair of ephemeral secret and nonce must not serve a second plaintext for the same epoch key:
// the derived key would repeat, and with it the keystream.
Result<Bytes> seal(std::span<const std::uint8_t, 32> epoch_public, const Secret<32>& ephemeral_secret,
                   std::span<const std::uint8_t, 24> nonce, std::span<const std::uint8_t> plaintext) {
  init_sodium();
  std::array<std::uint8_t, 32> ephemeral_public;
  crypto_scalarmult_base(ephemeral_public.data(), ephemeral_secret.data());
  Secret<32> shared;
  if (crypto_scalarmult(shared.data(), ephemeral_secret.data(), epoch_public.data()) != 0) {
    return fail("bad epoch public key");
  }
  Secret<32> key = seal_key(shared, ephemeral_public, epoch_public);

  Bytes blob;
  blob.reserve(kHeaderSize + plaintext.size() + kTagSize);
  append_bytes(blob, ephemeral_public);
  append_bytes(blob, nonce);
  // Makes room for ciphertext and tag, which encryption writes straight after the header: 10 bytes
  // of plaintext give 32 + 24 + 10 + 16 = 82. The reserve above keeps this from reallocating.
  blob.resize(kHeaderSize + plaintext.size() + kTagSize);
  unsigned long long length = 0;
  crypto_aead_xchacha20poly1305_ietf_encrypt(blob.data() + kHeaderSize, &length, plaintext.data(), plaintext.size(),
                                             ephemeral_public.data(), ephemeral_public.size(), nullptr, nonce.data(),
                                             key.data());
  return blob;
}

// The ephemeral secret is wiped on return; opening needs only its public key, which travels in the
// blob.
Result<Bytes> seal(std::span<const std::uint8_t, 32> epoch_public, std::span<const std::uint8_t> plaintext) {
  init_sodium();
  Secret<32> ephemeral_secret;
  std::array<std::uint8_t, 24> nonce;
  randombytes_buf(ephemeral_secret.data(), ephemeral_secret.size());
  randombytes_buf(nonce.data(), nonce.size());
  return seal(epoch_public, ephemeral_secret, nonce, plaintext);
}

}  // namespace protocol
