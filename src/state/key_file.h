// The three key files of the data directory (device.key, owner.key, epoch.key):
// 32 bytes as 64 lowercase hexadecimal digits, nothing else. A file that is
// missing or unusable is replaced by a fresh random key. Blocking; any thread.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

#include "protocol/crypto/secret.h"
#include "protocol/result.h"

namespace app {

// The key in dir/name. Read: white space around the digits is ignored and
// either case is accepted; the file is left as it is. Missing, not UTF-8, not
// hexadecimal or not 32 bytes long: a new random key is written and returned.
// Fails only when the new key cannot be written (the system's text).
protocol::Result<protocol::Secret<32>> load_or_create_key(const std::filesystem::path& dir, std::string_view name);

// The key a key file's content holds, by the reading rule above; none when it is unusable.
std::optional<protocol::Secret<32>> key_from_text(std::string_view text);

}  // namespace app
