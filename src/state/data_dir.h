// The per-user data directory that holds the app's five state files:
// $XDG_DATA_HOME (or ~/.local/share) joined with the app identifier. It is
// opened once and checked on that descriptor; every state file is then reached
// relative to it, so renaming or swapping the path afterwards changes nothing.
// Blocking file system calls; any thread.
#pragma once

#include <filesystem>
#include <memory>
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

// An open directory of state files. Copies share the one descriptor, which is
// closed with the last of them. A default one is open on nothing, and every
// file operation on it fails.
class DataDir {
 public:
  DataDir() = default;
  // Takes over `fd`, a directory opened with O_DIRECTORY; `path` is where it
  // was found, for texts.
  DataDir(int fd, std::filesystem::path path);

  int fd() const { return open_ ? open_->fd : -1; }
  const std::filesystem::path& path() const { return path_; }
  // Where a file of it was found, for texts (and tests).
  std::filesystem::path operator/(std::string_view name) const { return path_ / name; }

 private:
  struct Open {
    int fd;
    ~Open();
  };
  std::shared_ptr<const Open> open_;
  std::filesystem::path path_;
};

// The directory for the app identifier (App::identifier), created (owner-only)
// with any missing parents and opened once without following a symbolic link.
// It must be a real directory of the user's own, and is made owner-only when
// its mode is looser. Fails with the system's text, or "the data directory
// <dir> is a symbolic link" or "... belongs to another user".
protocol::Result<DataDir> data_dir(std::string_view identifier);

// The same for any folder of the app's: `path` opened as data_dir opens its
// directory, and created first when `create` is set; `what` begins the texts
// of a link or another user's folder ("the data directory ").
protocol::Result<DataDir> own_dir(const std::filesystem::path& path, std::string_view what, bool create);

}  // namespace app
