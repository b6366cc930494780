// Signing an owner order: the owner key of the data directory (owner.key, made
// when missing) over the order's payload, as the request's signature text.
// Blocking file access; any thread.
#pragma once

#include <span>
#include <string>

#include "protocol/result.h"
#include "src/state/data_dir.h"

namespace app {

// Fails with load_owner_key's text ("owner.key is corrupt", a file error) or
// the signer's.
protocol::Result<std::string> sign_owner_order(const DataDir& dir,
                                               std::span<const std::uint8_t> payload);

}  // namespace app
