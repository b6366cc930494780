// Whole-file reads and crash-safe whole-file writes for the files of the data
// directory. A write goes to a temporary file in the same folder, is flushed to
// disk and then renamed over the target, so a reader (or a crash) only ever
// sees the old or the new content. Files are created owner-only (0600).
// Blocking; any thread; no locks (concurrent writers: the last rename wins).
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "protocol/result.h"

namespace app {

// The whole content, or the system's text of the failure. When given, missing
// tells whether the failure was that the file does not exist.
protocol::Result<std::string> read_state_file(const std::filesystem::path& file, bool* missing = nullptr);

// Replaces the file's whole content atomically.
protocol::Status write_state_file(const std::filesystem::path& file, std::string_view content);

// Like write_state_file, but only when the file does not exist yet; fails with
// the text of EEXIST ("File exists") when it does, leaving it untouched.
protocol::Status create_state_file(const std::filesystem::path& file, std::string_view content);

// Removes the file; the outcome is not reported.
void remove_state_file(const std::filesystem::path& file);

}  // namespace app
