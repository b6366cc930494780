// The per-user data directory that holds the app's five state files:
// $XDG_DATA_HOME (or ~/.local/share) joined with the app identifier.
// Blocking file system calls; any thread.
#pragma once

#include <filesystem>
#include <string_view>

#include "protocol/result.h"

namespace app {

// The app's identifier; it names the data directory.
inline constexpr const char* kAppIdentifier = "org.dovrane.ostrel";

// The five state files of the data directory.
inline constexpr const char* kDeviceKeyFile = "device.key";
inline constexpr const char* kOwnerKeyFile = "owner.key";
inline constexpr const char* kEpochKeyFile = "epoch.key";
inline constexpr const char* kCoreFile = "core.json";
inline constexpr const char* kPinnedFile = "pinned.json";

// The directory path for the app identifier (App::identifier), created
// (owner-only) with any missing parents. It must be a real directory of the
// user's own, and is made owner-only when its mode is looser. Fails with the
// system's text, or "the data directory <dir> is a symbolic link" or "... belongs to another user".
protocol::Result<std::filesystem::path> data_dir(std::string_view identifier);

}  // namespace app
