// A GnuTLS view of bytes that GnuTLS only reads (keys, messages, signatures to check).
// The bytes must outlive the datum. Any thread.
#pragma once

#include <gnutls/gnutls.h>

#include <cstdint>
#include <span>

namespace protocol {

inline gnutls_datum_t datum(std::span<const std::uint8_t> bytes) {
  return gnutls_datum_t{const_cast<unsigned char*>(bytes.data()), static_cast<unsigned>(bytes.size())};
}

}  // namespace protocol
