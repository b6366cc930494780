// The per-user data directory that holds the app's five state files:
// $XDG_DATA_HOME (or ~/.local/share) joined with the app identifier.
// Blocking file system calls; any thread.
#pragma once

#include <filesystem>
#include <string_view>

#include "protocol/result.h"

namespace app {

inline constexpr const char* kAppIdentifier = "org.dovrane.ostrel";

// The directory path for the app identifier, created (owner-only) with any
// missing parents. Fails with the system's text.
protocol::Result<std::filesystem::path> data_dir(std::string_view identifier = kAppIdentifier);

}  // namespace app
