/* The verification of PQClean's ML-DSA-65 split in two: the steps that depend on
 * the public key alone run once in mldsa65_prepare_key, the rest per signature in
 * the same order and with the same arithmetic. */
#include <stdlib.h>

#include "fips202.h"
#include "packing.h"
#include "params.h"
#include "poly.h"
#include "polyvec.h"

#include "mldsa65_prepared.h"

struct mldsa65_prepared_key {
  uint8_t tr[TRBYTES];
  polyvecl mat[K];
  polyveck t1_ntt; /* NTT(t1 * 2^d) */
};

mldsa65_prepared_key *mldsa65_prepare_key(const uint8_t *pk) {
  mldsa65_prepared_key *key = malloc(sizeof *key);
  if (key == NULL) return NULL;
  uint8_t rho[SEEDBYTES];
  PQCLEAN_MLDSA65_CLEAN_unpack_pk(rho, &key->t1_ntt, pk);
  shake256(key->tr, TRBYTES, pk, PQCLEAN_MLDSA65_CLEAN_CRYPTO_PUBLICKEYBYTES);
  PQCLEAN_MLDSA65_CLEAN_polyvec_matrix_expand(key->mat, rho);
  PQCLEAN_MLDSA65_CLEAN_polyveck_shiftl(&key->t1_ntt);
  PQCLEAN_MLDSA65_CLEAN_polyveck_ntt(&key->t1_ntt);
  return key;
}

void mldsa65_release_key(mldsa65_prepared_key *key) { free(key); }

int mldsa65_verify_prepared(const uint8_t *sig, size_t siglen, const uint8_t *m, size_t mlen,
                            const mldsa65_prepared_key *key) {
  uint8_t buf[K * POLYW1_PACKEDBYTES];
  uint8_t mu[CRHBYTES];
  uint8_t c[CTILDEBYTES];
  uint8_t c2[CTILDEBYTES];
  const uint8_t pure_empty_context[2] = {0, 0};
  poly cp;
  polyvecl z;
  polyveck ct1, w1, h;
  shake256incctx state;

  if (siglen != PQCLEAN_MLDSA65_CLEAN_CRYPTO_BYTES) return -1;
  if (PQCLEAN_MLDSA65_CLEAN_unpack_sig(c, &z, &h, sig)) return -1;
  if (PQCLEAN_MLDSA65_CLEAN_polyvecl_chknorm(&z, GAMMA1 - BETA)) return -1;

  /* mu = SHAKE256(tr || 0x00 || 0x00 || M) */
  shake256_inc_init(&state);
  shake256_inc_absorb(&state, key->tr, TRBYTES);
  shake256_inc_absorb(&state, pure_empty_context, 2);
  shake256_inc_absorb(&state, m, mlen);
  shake256_inc_finalize(&state);
  shake256_inc_squeeze(mu, CRHBYTES, &state);
  shake256_inc_ctx_release(&state);

  /* w1 = UseHint(h, Az - c * t1 * 2^d) */
  PQCLEAN_MLDSA65_CLEAN_poly_challenge(&cp, c);
  PQCLEAN_MLDSA65_CLEAN_polyvecl_ntt(&z);
  PQCLEAN_MLDSA65_CLEAN_polyvec_matrix_pointwise_montgomery(&w1, key->mat, &z);
  PQCLEAN_MLDSA65_CLEAN_poly_ntt(&cp);
  PQCLEAN_MLDSA65_CLEAN_polyveck_pointwise_poly_montgomery(&ct1, &cp, &key->t1_ntt);
  PQCLEAN_MLDSA65_CLEAN_polyveck_sub(&w1, &w1, &ct1);
  PQCLEAN_MLDSA65_CLEAN_polyveck_reduce(&w1);
  PQCLEAN_MLDSA65_CLEAN_polyveck_invntt_tomont(&w1);
  PQCLEAN_MLDSA65_CLEAN_polyveck_caddq(&w1);
  PQCLEAN_MLDSA65_CLEAN_polyveck_use_hint(&w1, &w1, &h);
  PQCLEAN_MLDSA65_CLEAN_polyveck_pack_w1(buf, &w1);

  /* The challenge must come out again. */
  shake256_inc_init(&state);
  shake256_inc_absorb(&state, mu, CRHBYTES);
  shake256_inc_absorb(&state, buf, K * POLYW1_PACKEDBYTES);
  shake256_inc_finalize(&state);
  shake256_inc_squeeze(c2, CTILDEBYTES, &state);
  shake256_inc_ctx_release(&state);
  for (unsigned i = 0; i < CTILDEBYTES; ++i)
    if (c[i] != c2[i]) return -1;
  return 0;
}
