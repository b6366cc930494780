/*
 * Turns an owner's P-256 scalar into a key pair, signs and checks bytes with it, and builds the
 * byte strings that get signed. Nettle and GMP do the curve arithmetic, GnuTLS the ECDSA. A key
 * should come from owner_key_from_scalar, because owner_public_key and sign_as_owner use its
 * stored x and y without deriving them again. Checking first expands the compressed key to a full
 * point, the form the GnuTLS import takes. Each payload starts with its own label, so a signature
 * over one kind of order does not fit another.
 */
#include "protocol/crypto/owner_signature.h"

#include <gmp.h>
#include <gnutls/abstract.h>
#include <gnutls/gnutls.h>
#include <nettle/bignum.h>
#include <nettle/ecc-curve.h>
#include <nettle/ecc.h>
#include <sodium.h>

#include "protocol/crypto/byte_writer.h"
#include "protocol/crypto/gnutls_datum.h"

namespace protocol {
namespace {

static_assert(sizeof(mp_limb_t) == 8, "limb layout below assumes 64-bit limbs");

// The affine public point of a scalar, or false when the scalar is out of range.
// The scalar's limbs (ours and nettle's copy) are wiped before returning.
bool public_point(const Secret<32>& scalar, std::array<std::uint8_t, 32>& x, std::array<std::uint8_t, 32>& y) {
  Secret<32> limb_bytes;  // four little-endian-ordered 64-bit limbs
  mp_limb_t* limbs = reinterpret_cast<mp_limb_t*>(limb_bytes.data());
  for (int i = 0; i < 4; ++i) {
    mp_limb_t limb = 0;
    // Limb 0 is the least significant, so it is read from the last eight bytes (24 to 31), and
    // limb 3 from bytes 0 to 7. A scalar of value 1 has only byte 31 set and gives limbs[0] = 1.
    for (int j = 0; j < 8; ++j) limb = (limb << 8) | scalar.bytes[24 - 8 * i + j];
    limbs[i] = limb;
  }
  mpz_t z;
  // z borrows these limbs without allocating, so it needs no mpz_clear and must not outlive
  // limb_bytes.
  mpz_roinit_n(z, limbs, 4);

  const ecc_curve* curve = nettle_get_secp_256r1();
  ecc_scalar s;
  ecc_scalar_init(&s, curve);
  // Nettle accepts only 0 < z < group order; otherwise x and y stay untouched.
  bool valid = ecc_scalar_set(&s, z) == 1;
  if (valid) {
    ecc_point p;
    ecc_point_init(&p, curve);
    ecc_point_mul_g(&p, &s);
    mpz_t px, py;
    mpz_init(px);
    mpz_init(py);
    ecc_point_get(&p, px, py);
    nettle_mpz_get_str_256(x.size(), x.data(), px);
    nettle_mpz_get_str_256(y.size(), y.data(), py);
    mpz_clear(px);
    mpz_clear(py);
    ecc_point_clear(&p);
  }
  // ecc_scalar_clear frees the limbs without wiping them, so the wipe has to come first.
  sodium_memzero(s.p, ecc_size(curve) * sizeof(mp_limb_t));
  ecc_scalar_clear(&s);
  return valid;
}

// y of the point with this x and y parity on P-256, if there is one.
bool decompress(std::span<const std::uint8_t> compressed, std::array<std::uint8_t, 32>& x,
                std::array<std::uint8_t, 32>& y) {
  if (compressed.size() != 33 || (compressed[0] != 0x02 && compressed[0] != 0x03)) return false;
  std::copy(compressed.begin() + 1, compressed.end(), x.begin());
  mpz_t p, b, mx, rhs, t, my;
  mpz_init_set_str(p, "ffffffff00000001000000000000000000000000ffffffffffffffffffffffff", 16);
  mpz_init_set_str(b, "5ac635d8aa3a93e7b3ebbd55769886bc651d06b0cc53b0f63bce3c3e27d2604b", 16);
  mpz_inits(mx, rhs, t, my, nullptr);
  nettle_mpz_set_str_256_u(mx, x.size(), x.data());
  // An x of p or more is not a reduced field element and is refused.
  bool ok = mpz_cmp(mx, p) < 0;
  if (ok) {
    // rhs = x^3 - 3x + b; p = 3 mod 4, so a root is rhs^((p+1)/4).
    mpz_powm_ui(rhs, mx, 3, p);
    mpz_submul_ui(rhs, mx, 3);
    mpz_add(rhs, rhs, b);
    // The subtraction can leave rhs negative; mpz_mod brings it back to 0..p-1, which the
    // comparison below relies on.
    mpz_mod(rhs, rhs, p);
    mpz_add_ui(t, p, 1);
    mpz_fdiv_q_2exp(t, t, 2);
    mpz_powm(my, rhs, t, p);
    mpz_mul(t, my, my);
    mpz_mod(t, t, p);
    // The power is a root only if rhs is a square, so squaring it back tells whether this x is on
    // the curve.
    ok = mpz_cmp(t, rhs) == 0;
    // my and p - my are the two roots and, p being odd, differ in parity: prefix 0x03 with an even
    // root selects p - my.
    if (ok && mpz_odd_p(my) != (compressed[0] == 0x03)) mpz_sub(my, p, my);
    if (ok) nettle_mpz_get_str_256(y.size(), y.data(), my);
  }
  mpz_clears(p, b, mx, rhs, t, my, nullptr);
  return ok;
}

}  // namespace

Result<OwnerKey> owner_key_from_scalar(std::span<const std::uint8_t, 32> scalar) {
  OwnerKey key{Secret<32>(scalar), {}, {}};
  if (!public_point(key.scalar, key.x, key.y)) return fail("owner.key is corrupt");
  return key;
}

std::array<std::uint8_t, 33> owner_public_key(const OwnerKey& key) {
  std::array<std::uint8_t, 33> out;
  out[0] = (key.y[31] & 1) ? 0x03 : 0x02;
  std::copy(key.x.begin(), key.x.end(), out.begin() + 1);
  return out;
}

Result<std::string> sign_as_owner(const OwnerKey& key, std::span<const std::uint8_t> bytes) {
  gnutls_privkey_t privkey;
  if (gnutls_privkey_init(&privkey) < 0) return fail("owner signature failed");
  gnutls_datum_t dx = datum(key.x), dy = datum(key.y), dk = datum(key.scalar.span());
  gnutls_datum_t data = datum(bytes);
  gnutls_datum_t signature{nullptr, 0};
  // The && keeps signing from running on a key that failed to import; the handle is released on
  // both outcomes before ok is tested.
  bool ok = gnutls_privkey_import_ecc_raw(privkey, GNUTLS_ECC_CURVE_SECP256R1, &dx, &dy, &dk) >= 0 &&
            gnutls_privkey_sign_data2(privkey, GNUTLS_SIGN_ECDSA_SHA256, GNUTLS_PRIVKEY_FLAG_REPRODUCIBLE, &data,
                                      &signature) >= 0;
  gnutls_privkey_deinit(privkey);
  if (!ok) return fail("owner signature failed");
  std::string text = to_hex(std::span<const std::uint8_t>(signature.data, signature.size));
  gnutls_free(signature.data);
  return text;
}

bool owner_signature_verifies(std::span<const std::uint8_t> public_key, std::span<const std::uint8_t> bytes,
                              std::span<const std::uint8_t> der_signature) {
  std::array<std::uint8_t, 32> x, y;
  if (!decompress(public_key, x, y)) return false;
  gnutls_pubkey_t pubkey;
  if (gnutls_pubkey_init(&pubkey) < 0) return false;
  gnutls_datum_t dx = datum(x), dy = datum(y), data = datum(bytes), sig = datum(der_signature);
  bool ok = gnutls_pubkey_import_ecc_raw(pubkey, GNUTLS_ECC_CURVE_SECP256R1, &dx, &dy) >= 0 &&
            gnutls_pubkey_verify_data2(pubkey, GNUTLS_SIGN_ECDSA_SHA256, 0, &data, &sig) >= 0;
  gnutls_pubkey_deinit(pubkey);
  return ok;
}

// The id needs no length prefix: it is whatever lies between the fixed label and the single final
// byte.
Bytes answer_payload(std::string_view id, bool allow) {
  Bytes out;
  append_text(out, "brannic.answer.v1");
  append_text(out, id);
  out.push_back(allow ? 1 : 0);
  return out;
}

Bytes release_payload(std::string_view host, std::uint64_t timestamp_ms) {
  Bytes out;
  append_text(out, "brannic.release.v1");
  append_text(out, host);
  append_u64_be(out, timestamp_ms);
  return out;
}

Bytes approve_host_payload(std::span<const std::uint8_t, 32> core_id, std::span<const std::uint8_t, 32> host_id,
                           std::string_view hwid, std::uint64_t timestamp_ms) {
  Bytes out;
  append_text(out, "brannic.approve-host.v1");
  append_bytes(out, core_id);
  append_bytes(out, host_id);
  // hwid is the one field of variable size here, so its length goes ahead of it; the two ids are
  // 32 bytes each by type.
  append_u64_be(out, hwid.size());
  append_text(out, hwid);
  append_u64_be(out, timestamp_ms);
  return out;
}

Bytes open_record_payload(std::uint64_t from_seq, std::uint64_t to_seq, std::uint64_t timestamp_ms) {
  Bytes out;
  append_text(out, "brannic.open-record.v1");
  append_u64_be(out, from_seq);
  append_u64_be(out, to_seq);
  append_u64_be(out, timestamp_ms);
  return out;
}

Bytes config_update_json(const ConfigUpdate& update) { return to_bytes(to_json_text(update)); }

// Calls to_json_text just as config_update_json does, so the signed and the sent text agree only
// while that call gives one fixed text per update.
Bytes configure_payload(const ConfigUpdate& update) {
  Bytes out = to_bytes("brannic.configure.v1");
  append_text(out, to_json_text(update));
  return out;
}

}  // namespace protocol
