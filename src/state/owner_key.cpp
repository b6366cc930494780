/*
 * Reads 32 bytes through load_or_create_key, which accepts any value, and leaves the check for a
 * valid scalar to owner_key_from_scalar, whose failure is returned unchanged.
 */
#include "src/state/owner_key.h"

#include "src/state/key_file.h"
#include "src/state/data_dir.h"

namespace app {

protocol::Result<protocol::OwnerKey> load_owner_key(const DataDir& dir) {
  protocol::Result<protocol::Secret<32>> scalar = load_or_create_key(dir, kOwnerKeyFile);
  if (!scalar) return scalar.failure();
  return protocol::owner_key_from_scalar(scalar->span());
}

}  // namespace app
