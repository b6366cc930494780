// Initialises libsodium once per process before its first use (it then picks its
// fastest implementations and seeds its generator). Any thread; idempotent.
#pragma once

#include <sodium.h>

namespace protocol {

inline void init_sodium() {
  static const bool ready = sodium_init() >= 0;
  (void)ready;
}

}  // namespace protocol
