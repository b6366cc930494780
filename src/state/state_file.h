// Whole-file reads and crash-safe whole-file writes for the files of the data
// directory, each named relative to the open directory (a plain file name).
// A read takes only the user's own regular file, never through a symbolic
// link, and at most 64 KiB. A write goes to a temporary file in the same
// directory, is flushed to disk and then renamed over the target, so a reader
// (or a crash) only ever sees the old or the new content. Files are created
// owner-only (0600). Texts name the file by the directory's path. Blocking;
// any thread; no locks (concurrent writers: the last rename wins).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "protocol/result.h"
#include "src/state/data_dir.h"

namespace app {

// Far above what any of the five files holds.
inline constexpr std::size_t kStateFileLimit = 64 * 1024;

enum class ReadFailure {
  missing,   // no such file
  too_long,  // more than kStateFileLimit bytes
  refused,   // anything else: it cannot be read, or it is not the user's own regular file
};

// The whole content. Fails with the system's text, or "<file> is a symbolic
// link", "<file> is not a regular file", "<file> belongs to another user" or
// "<file> is longer than 64 KiB"; when given, why tells which kind it was.
// The content is read into one buffer and wiped when the read fails, so a
// caller that wipes what it gets leaves no copy of a key behind.
protocol::Result<std::string> read_state_file(const DataDir& dir, std::string_view name,
                                              ReadFailure* why = nullptr);

// Replaces the file's whole content atomically.
protocol::Status write_state_file(const DataDir& dir, std::string_view name, std::string_view content);

// Like write_state_file, but only when the file does not exist yet; fails with
// the text of EEXIST ("File exists") when it does, leaving it untouched.
protocol::Status create_state_file(const DataDir& dir, std::string_view name, std::string_view content);

// Moves a file that was read and found unusable out of the way, to
// "<file>.unusable-<milliseconds since 1970>" (with "-2", "-3"... when that
// name is taken; never over another file), mode 0600. Fails with the system's text.
protocol::Status move_aside_state_file(const DataDir& dir, std::string_view name);

// Removes the file; the outcome is not reported.
void remove_state_file(const DataDir& dir, std::string_view name);

}  // namespace app
