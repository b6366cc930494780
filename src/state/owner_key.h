// The owner key (owner.key): the P-256 private scalar that signs every owner
// order. Blocking file access; any thread.
#pragma once


#include "protocol/crypto/owner_signature.h"
#include "protocol/result.h"
#include "src/state/data_dir.h"

namespace app {

// The key of owner.key, created when missing or unusable. 32 bytes that are no
// valid scalar fail with "owner.key is corrupt" and the file stays as it is.
protocol::Result<protocol::OwnerKey> load_owner_key(const DataDir& dir);

}  // namespace app
