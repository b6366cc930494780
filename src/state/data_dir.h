// The per-user data directory that holds the app's five state files:
// $XDG_DATA_HOME (or ~/.local/share) joined with the app identifier.
// Blocking file system calls; any thread.
#pragma once

#include <filesystem>

#include "protocol/result.h"

namespace app {

inline constexpr const char* kAppIdentifier = "org.dovrane.ostrel";

// The directory path, created (owner-only) with any missing parents.
protocol::Result<std::filesystem::path> data_dir();

}  // namespace app
