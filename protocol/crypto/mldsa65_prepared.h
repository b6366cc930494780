/* ML-DSA-65 verification with the public key unpacked once: its hash tr, the
 * matrix A expanded from rho and t1 * 2^d in NTT form. Verifying with a prepared
 * key computes exactly what PQClean's crypto_sign_verify does with the packed key,
 * only without redoing the key's share per signature. A prepared key is read-only
 * once made, so any number of threads may verify with it at once. */
#ifndef OSTREL_MLDSA65_PREPARED_H
#define OSTREL_MLDSA65_PREPARED_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct mldsa65_prepared_key mldsa65_prepared_key;

/* A key prepared from the 1952 bytes at `pk`; NULL when out of memory. */
mldsa65_prepared_key *mldsa65_prepare_key(const uint8_t *pk);
void mldsa65_release_key(mldsa65_prepared_key *key);

/* 0 when `sig` is a valid pure-mode signature of `m` with the empty context. */
int mldsa65_verify_prepared(const uint8_t *sig, size_t siglen, const uint8_t *m, size_t mlen,
                            const mldsa65_prepared_key *key);

#ifdef __cplusplus
}
#endif

#endif
