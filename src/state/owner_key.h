// The owner key (owner.key): the P-256 private scalar that signs every owner
// order. Blocking file access; any thread.
#pragma once

#include <filesystem>

#include "protocol/crypto/owner_signature.h"
#include "protocol/result.h"

namespace app {

// The key of owner.key, created when missing or unusable. 32 bytes that are no
// valid scalar fail with "owner.key is corrupt" and the file stays as it is.
protocol::Result<protocol::OwnerKey> load_owner_key(const std::filesystem::path& dir);

}  // namespace app
