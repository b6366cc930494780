// pinned.json: the paired Core's head public keys (CorePublic) as compact JSON,
// and the removal of the pairing files when the Core is forgotten.
// Blocking file access; any thread.
#pragma once

#include <optional>

#include "protocol/result.h"
#include "src/state/data_dir.h"
#include "protocol/wire/core_public.h"

namespace app {

// The pinned keys; a missing, unreadable or refused file gives none. The key
// lengths are not checked here.
std::optional<protocol::CorePublic> load_pinned(const DataDir& dir);

// Replaces pinned.json whole; fails with the system's text.
protocol::Status save_pinned(const DataDir& dir, const protocol::CorePublic& keys);

// Removes pinned.json, then core.json; what each removal gives is ignored.
// The key files stay.
void remove_pairing(const DataDir& dir);

}  // namespace app
