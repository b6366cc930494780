#include "korvend/quic/ed25519_point.h"

#include <gmp.h>

namespace korvend {
namespace {

// Owns one GMP integer for the length of a scope.
struct Z {
  mpz_t v;
  Z() { mpz_init(v); }
  ~Z() { mpz_clear(v); }
  Z(const Z&) = delete;
  Z& operator=(const Z&) = delete;
};

}  // namespace

bool is_ed25519_point(const protocol::Ed25519Key& encoded) {
  protocol::Ed25519Key y_bytes = encoded;
  const bool x_odd = (y_bytes[31] & 0x80) != 0;
  y_bytes[31] &= 0x7f;

  Z p, d, y, y2, u, v, x, t, e;
  mpz_ui_pow_ui(p.v, 2, 255);
  mpz_sub_ui(p.v, p.v, 19);
  // d = -121665 / 121666 mod p
  mpz_set_ui(t.v, 121666);
  if (mpz_invert(t.v, t.v, p.v) == 0) return false;
  mpz_mul_si(d.v, t.v, -121665);
  mpz_mod(d.v, d.v, p.v);

  mpz_import(y.v, y_bytes.size(), -1, 1, 0, 0, y_bytes.data());  // little-endian
  if (mpz_cmp(y.v, p.v) >= 0) return false;

  // x^2 = u / v with u = y^2 - 1, v = d y^2 + 1
  mpz_mul(y2.v, y.v, y.v);
  mpz_mod(y2.v, y2.v, p.v);
  mpz_sub_ui(u.v, y2.v, 1);
  mpz_mod(u.v, u.v, p.v);
  mpz_mul(v.v, d.v, y2.v);
  mpz_add_ui(v.v, v.v, 1);
  mpz_mod(v.v, v.v, p.v);

  // candidate x = u v^3 (u v^7)^((p-5)/8)
  Z v3, v7, uv3, uv7;
  mpz_powm_ui(v3.v, v.v, 3, p.v);
  mpz_powm_ui(v7.v, v.v, 7, p.v);
  mpz_mul(uv3.v, u.v, v3.v);
  mpz_mod(uv3.v, uv3.v, p.v);
  mpz_mul(uv7.v, u.v, v7.v);
  mpz_mod(uv7.v, uv7.v, p.v);
  mpz_sub_ui(e.v, p.v, 5);
  mpz_fdiv_q_2exp(e.v, e.v, 3);
  mpz_powm(x.v, uv7.v, e.v, p.v);
  mpz_mul(x.v, x.v, uv3.v);
  mpz_mod(x.v, x.v, p.v);

  // v x^2 must be u or -u
  Z vx2, neg_u;
  mpz_mul(vx2.v, x.v, x.v);
  mpz_mul(vx2.v, vx2.v, v.v);
  mpz_mod(vx2.v, vx2.v, p.v);
  mpz_neg(neg_u.v, u.v);
  mpz_mod(neg_u.v, neg_u.v, p.v);
  if (mpz_cmp(vx2.v, u.v) != 0) {
    if (mpz_cmp(vx2.v, neg_u.v) != 0) return false;
    // x *= sqrt(-1) = 2^((p-1)/4)
    Z i, q;
    mpz_sub_ui(q.v, p.v, 1);
    mpz_fdiv_q_2exp(q.v, q.v, 2);
    mpz_set_ui(i.v, 2);
    mpz_powm(i.v, i.v, q.v, p.v);
    mpz_mul(x.v, x.v, i.v);
    mpz_mod(x.v, x.v, p.v);
  }
  if (mpz_sgn(x.v) == 0 && x_odd) return false;
  return true;
}

}  // namespace korvend
