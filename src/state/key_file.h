// The three key files of the data directory (device.key, owner.key, epoch.key):
// 32 bytes as 64 lowercase hexadecimal digits, nothing else. A missing file is
// created with a fresh random key; an unusable one is moved aside first, so no
// key is ever lost. Blocking; any thread.
#pragma once

#include <optional>
#include <string_view>

#include "protocol/crypto/secret.h"
#include "protocol/result.h"
#include "src/state/data_dir.h"

namespace app {

// The key in the file `name` of `dir`. Read: white space around the digits is ignored and
// either case is accepted; the file is left as it is. Missing: a new random
// key is written and returned. Read but unusable (not UTF-8, not hexadecimal,
// not 32 bytes long, longer than 64 KiB): moved aside (move_aside_state_file),
// then the same. Fails, leaving the file as it is, when it cannot be read (the
// system's text, or read_state_file's refusal); fails with the system's text
// when the new key cannot be written.
protocol::Result<protocol::Secret<32>> load_or_create_key(const DataDir& dir, std::string_view name);

// The key a key file's content holds, by the reading rule above; none when it is unusable.
std::optional<protocol::Secret<32>> key_from_text(std::string_view text);

}  // namespace app
