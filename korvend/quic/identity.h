// The device's TLS client identity: a self-signed Ed25519 certificate made from
// the device key, with the key as PKCS#8. Immutable once made; any thread.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "protocol/bytes.h"
#include "protocol/crypto/ed25519.h"
#include "protocol/crypto/secret.h"
#include "protocol/result.h"

namespace korvend {

struct DeviceIdentity {
  protocol::Bytes cert_der;        // self-signed X.509, subject and issuer CN=<common name>
  protocol::SecretBytes key_der;   // PKCS#8 v2 (RFC 5958 + RFC 8410): seed and public key
  protocol::Ed25519Key public_key{};
};

// `seed` is the 32-byte Ed25519 signing key; callers pass "zelk-ostrel".
// Fails with "pkcs8: ...", "keypair: ..." or "certificate: ...".
protocol::Result<DeviceIdentity> make_device_identity(std::span<const std::uint8_t, 32> seed,
                                                      std::string_view common_name);

// The PKCS#8 v2 document of an Ed25519 key: version 1, algorithm 1.3.101.112,
// the seed as an inner OCTET STRING and the public key as [1].
protocol::SecretBytes encode_pkcs8(std::span<const std::uint8_t, 32> seed, const protocol::Ed25519Key& public_key);

// The same key in the PKCS#8 v1 form (no public key), which is what GnuTLS 3.7
// imports. Fails unless `v2` is a document made by encode_pkcs8.
protocol::Result<protocol::SecretBytes> pkcs8_v1_of(std::span<const std::uint8_t> v2);

// Exactly one certificate: a copy of cert_der.
std::vector<protocol::Bytes> client_cert_chain(const DeviceIdentity& identity);
// A copy of key_der (PKCS#8), wiped when dropped like the original.
protocol::SecretBytes client_private_key(const DeviceIdentity& identity);

}  // namespace korvend
