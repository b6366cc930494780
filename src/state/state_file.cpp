/*
 * Reads and replaces whole files relative to one open directory descriptor. Writes go through
 * write_via_temp, which fills and flushes a temporary file before giving it the final name, either
 * replacing the old file or refusing to. Reads check the opened file before taking its content and
 * sort failures into kinds, which load_or_create_key uses to choose between creating a key, moving
 * a file aside and giving up.
 */
#include "src/state/state_file.h"

#include <fcntl.h>
#include <sodium.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>

#include "src/failure_texts.h"

namespace app {
namespace {

namespace fs = std::filesystem;
using protocol::fail;

protocol::Failure errno_failure(int err) { return fail(std::strerror(err)); }

// Makes the directory's entry for a renamed or linked file durable.
void sync_dir(const DataDir& dir) { ::fsync(dir.fd()); }

// On false, errno still holds the write error, and the caller must save it before another call
// changes it.
bool write_all(int fd, std::string_view content) {
  while (!content.empty()) {
    ssize_t n = ::write(fd, content.data(), content.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    // write() may take only part of the content, so the loop goes on with the rest.
    content.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

enum class Publish { kReplace, kCreateOnly };

// A new file beside `name`, "." + name + "." and six random letters, created
// with mode 0600 (the umask can only narrow it) and opened for writing.
int create_temp(const DataDir& dir, std::string_view name, std::string& temp) {
  static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  for (int attempt = 0; attempt < 100; ++attempt) {
    unsigned char random[6];
    if (::getrandom(random, sizeof random, 0) != static_cast<ssize_t>(sizeof random)) return -1;
    temp = "." + std::string(name) + ".";
    // The divisor is 62, leaving out the closing zero of kLetters. A random byte of 200 gives 200
    // % 62 = 14, the letter "o".
    for (unsigned char r : random) temp.push_back(kLetters[r % (sizeof kLetters - 1)]);
    int fd = ::openat(dir.fd(), temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    // Only a name already taken is worth another try; any other error goes back to the caller in
    // errno.
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

protocol::Status write_via_temp(const DataDir& dir, std::string_view name, std::string_view content,
                                Publish how) {
  const std::string file(name);
  std::string temp;
  int fd = create_temp(dir, name, temp);
  if (fd < 0) return errno_failure(errno);
  int err = 0;
  // The flush must come before the rename or link, or a crash could leave the final name on
  // incomplete content.
  if (!write_all(fd, content) || ::fsync(fd) != 0) err = errno;
  // A failed close also stops the publishing, but an earlier error is kept as the one to report.
  if (::close(fd) != 0 && err == 0) err = errno;
  if (err == 0) {
    if (how == Publish::kReplace) {
      if (::renameat(dir.fd(), temp.c_str(), dir.fd(), file.c_str()) != 0) err = errno;
    } else {
      // linkat() refuses to replace an existing name, unlike renameat().
      if (::linkat(dir.fd(), temp.c_str(), dir.fd(), file.c_str(), 0) != 0) err = errno;
      ::unlinkat(dir.fd(), temp.c_str(), 0);
    }
  }
  if (err != 0) {
    ::unlinkat(dir.fd(), temp.c_str(), 0);
    // The saved err is used because unlinkat() above may have changed errno.
    return errno_failure(err);
  }
  sync_dir(dir);
  return protocol::ok_status();
}

}  // namespace

protocol::Result<std::string> read_state_file(const DataDir& dir, std::string_view name, ReadFailure* why) {
  ReadFailure unused;
  ReadFailure& kind = why ? *why : unused;
  // Refused is the default, so only the two other kinds are set below. The difference matters to
  // load_or_create_key: missing leads to a new key, too_long to a move aside, and refused leaves
  // the file alone.
  kind = ReadFailure::refused;
  const fs::path file = dir / name;
  const std::string entry(name);
  // O_NONBLOCK: opening a FIFO must not wait for a writer.
  int fd = ::openat(dir.fd(), entry.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) {
    const int err = errno;
    struct stat st{};
    if (err == ENOENT) kind = ReadFailure::missing;
    // With O_NOFOLLOW a symbolic link fails with ELOOP; the entry is looked at again to confirm
    // that before the text says so.
    if (err == ELOOP && ::fstatat(dir.fd(), entry.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode))
      return fail(symbolic_link_text(file.string()));
    return errno_failure(err);
  }
  struct stat st{};
  std::string out;
  // A Status is true on success, so a true refused means that nothing has gone wrong yet.
  protocol::Status refused = protocol::ok_status();
  // The checks use the open descriptor, so they describe the very file that is read, even if the
  // name is given to another one meanwhile.
  if (::fstat(fd, &st) != 0) {
    refused = errno_failure(errno);
  } else if (S_ISDIR(st.st_mode)) {
    refused = errno_failure(EISDIR);
  } else if (!S_ISREG(st.st_mode)) {
    refused = fail(not_regular_file_text(file.string()));
  } else if (st.st_uid != ::geteuid()) {
    refused = fail(other_users_text(file.string()));
  } else {
    // One buffer, never grown: no copy of the content is left in freed memory.
    out.resize(kStateFileLimit + 1);
    size_t got = 0;
    while (got < out.size()) {
      ssize_t n = ::read(fd, out.data() + got, out.size() - got);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        refused = errno_failure(errno);
        break;
      }
      if (n == 0) break;
      got += static_cast<size_t>(n);
    }
    // The buffer has one byte more than the limit to tell a full file from a longer one: 65536
    // bytes pass, 65537 fail.
    if (refused && got > kStateFileLimit) {
      kind = ReadFailure::too_long;
      refused = fail(too_long_text(file.string()));
    }
    out.resize(got);
  }
  ::close(fd);
  if (!refused) {
    // out was cut to the bytes read, so this clears whatever arrived before the failure.
    sodium_memzero(out.data(), out.size());
    return refused.failure();
  }
  return out;
}

protocol::Status write_state_file(const DataDir& dir, std::string_view name, std::string_view content) {
  return write_via_temp(dir, name, content, Publish::kReplace);
}

// When several writers race, one link succeeds and the others fail with EEXIST; load_or_create_key
// then reads the winner's key.
protocol::Status create_state_file(const DataDir& dir, std::string_view name, std::string_view content) {
  return write_via_temp(dir, name, content, Publish::kCreateOnly);
}

// Takes no lock itself. load_or_create_key holds its directory lock and reads the file again
// before calling this, so a good key just put there by another task is not moved.
protocol::Status move_aside_state_file(const DataDir& dir, std::string_view name) {
  const std::string file(name);
  int fd = ::openat(dir.fd(), file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return errno_failure(errno);
  const int err = ::fchmod(fd, 0600) == 0 ? 0 : errno;
  ::close(fd);
  if (err != 0) return errno_failure(err);
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  const std::string base =
      file + ".unusable-" + std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
  // linkat() never replaces an existing name, unlike renameat().
  for (int n = 1;
       ::linkat(dir.fd(), file.c_str(), dir.fd(), (n == 1 ? base : base + "-" + std::to_string(n)).c_str(), 0) != 0;
       ++n) {
    // Tries the plain name, then "-2" to "-100", and gives up after that or on any error other
    // than a taken name.
    if (errno != EEXIST || n == 100) return errno_failure(errno);
  }
  // The old name goes only after the new link exists, so the content has a name throughout; a
  // failure here leaves it under both.
  if (::unlinkat(dir.fd(), file.c_str(), 0) != 0) return errno_failure(errno);
  sync_dir(dir);
  return protocol::ok_status();
}

void remove_state_file(const DataDir& dir, std::string_view name) {
  ::unlinkat(dir.fd(), std::string(name).c_str(), 0);
}

}  // namespace app
