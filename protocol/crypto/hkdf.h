// HKDF with HMAC-SHA-256 (RFC 5869): extract, then expand into `out`, which may be
// at most 255 * 32 bytes long. Intermediate keys are wiped. Pure; any thread.
#pragma once

#include <cstdint>
#include <span>

namespace protocol {

void hkdf_sha256(std::span<const std::uint8_t> salt, std::span<const std::uint8_t> ikm,
                 std::span<const std::uint8_t> info, std::span<std::uint8_t> out);

}  // namespace protocol
