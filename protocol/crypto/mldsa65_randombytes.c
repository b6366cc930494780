/* The randomness source of the ML-DSA-65 code: libsodium's system generator,
 * unless the calling thread has handed over fixed bytes for its next draws
 * (seeded key generation and deterministic signing). */
#include <sodium.h>
#include <stdint.h>
#include <string.h>

#include "mldsa65_randombytes.h"

static _Thread_local const uint8_t *fixed_bytes;
static _Thread_local size_t fixed_left;

void mldsa65_use_fixed_randomness(const uint8_t *bytes, size_t length) {
  fixed_bytes = bytes;
  fixed_left = length;
}

int PQCLEAN_randombytes(uint8_t *output, size_t n) {
  if (fixed_bytes != NULL) {
    if (n > fixed_left) {  /* a misuse: fall back to fresh randomness */
      fixed_bytes = NULL;
      fixed_left = 0;
      randombytes_buf(output, n);
      return 0;
    }
    memcpy(output, fixed_bytes, n);
    fixed_bytes += n;
    fixed_left -= n;
    if (fixed_left == 0) fixed_bytes = NULL;
    return 0;
  }
  randombytes_buf(output, n);
  return 0;
}
