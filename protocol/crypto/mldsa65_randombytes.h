/* Lets one thread feed the ML-DSA-65 code fixed bytes in place of fresh
 * randomness for its next draws; the bytes must stay alive until drawn. */
#ifndef OSTREL_MLDSA65_RANDOMBYTES_H
#define OSTREL_MLDSA65_RANDOMBYTES_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

void mldsa65_use_fixed_randomness(const uint8_t *bytes, size_t length);

#ifdef __cplusplus
}
#endif

#endif
