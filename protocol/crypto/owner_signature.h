// Owner-signed orders: the labelled payload of each order and the owner's
// signature over it (ECDSA P-256 over SHA-256, RFC 6979 nonces, DER, lowercase
// hex). Pure functions; any thread. An OwnerKey holds a valid scalar only.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "protocol/bytes.h"
#include "protocol/crypto/secret.h"
#include "protocol/result.h"
#include "protocol/wire/config_update.h"

namespace protocol {

struct OwnerKey {
  Secret<32> scalar;                 // big-endian, 0 < scalar < group order
  std::array<std::uint8_t, 32> x{};  // the public point, big-endian
  std::array<std::uint8_t, 32> y{};
};

// The key of a 32-byte big-endian scalar; fails with "owner.key is corrupt" when
// the bytes are no valid P-256 private scalar (zero, or not below the group order).
Result<OwnerKey> owner_key_from_scalar(std::span<const std::uint8_t, 32> scalar);

// The SEC1 compressed public key: 0x02 or 0x03 for the parity of y, then x.
std::array<std::uint8_t, 33> owner_public_key(const OwnerKey& key);

// The signature text of `bytes`: the same key and bytes always give the same text.
Result<std::string> sign_as_owner(const OwnerKey& key, std::span<const std::uint8_t> bytes);

// Whether `der_signature` is a valid owner signature of `bytes` under the SEC1
// compressed `public_key` (for the stand-in Core and tests).
bool owner_signature_verifies(std::span<const std::uint8_t> public_key, std::span<const std::uint8_t> bytes,
                              std::span<const std::uint8_t> der_signature);

// The signed bytes of each order.
Bytes answer_payload(std::string_view id, bool allow);
Bytes release_payload(std::string_view host, std::uint64_t timestamp_ms);
Bytes approve_host_payload(std::span<const std::uint8_t, 32> core_id, std::span<const std::uint8_t, 32> host_id,
                           std::string_view hwid, std::uint64_t timestamp_ms);
Bytes open_record_payload(std::uint64_t from_seq, std::uint64_t to_seq, std::uint64_t timestamp_ms);
// "brannic.configure.v1" · config_update_json(update).
Bytes configure_payload(const ConfigUpdate& update);

// The update's compact JSON, byte for byte the `config` value of the configure request.
Bytes config_update_json(const ConfigUpdate& update);

}  // namespace protocol
