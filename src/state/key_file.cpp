#include "src/state/key_file.h"

#include <fcntl.h>
#include <sodium.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>
#include <string>

#include "protocol/bytes.h"
#include "protocol/utf8.h"
#include "src/state/state_file.h"

namespace app {
namespace {

using protocol::fail;
using protocol::Result;

void wipe(void* data, size_t size) { sodium_memzero(data, size); }

bool entry_exists(const DataDir& dir, std::string_view name) {
  struct stat st{};
  return ::fstatat(dir.fd(), std::string(name).c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
}

// What the key file holds: a usable key, nothing at all, or content that was
// read and is no key.
struct FoundKey {
  std::optional<protocol::Secret<32>> key;
  bool missing = false;
};

// Fails when the file cannot be read (the system's text or a refusal).
Result<FoundKey> read_key(const DataDir& dir, std::string_view name) {
  ReadFailure why = ReadFailure::refused;
  Result<std::string> text = read_state_file(dir, name, &why);
  if (!text) {
    if (why == ReadFailure::refused) return text.failure();
    return FoundKey{std::nullopt, why == ReadFailure::missing};
  }
  FoundKey found{key_from_text(*text)};
  wipe(text->data(), text->size());
  return found;
}

// flock() on the directory while it lives: tasks and processes that find the
// same unusable key file move it aside one at a time. Each lock opens the
// directory afresh, since flock() does not keep apart the holders of one
// open description.
class DirLock {
 public:
  static Result<std::unique_ptr<DirLock>> take(const DataDir& dir) {
    int fd = ::openat(dir.fd(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return fail(std::strerror(errno));
    while (::flock(fd, LOCK_EX) != 0) {
      if (errno == EINTR) continue;
      const int err = errno;
      ::close(fd);
      return fail(std::strerror(err));
    }
    return std::unique_ptr<DirLock>(new DirLock(fd));
  }
  ~DirLock() { ::close(fd_); }  // also releases the lock
  DirLock(const DirLock&) = delete;
  DirLock& operator=(const DirLock&) = delete;

 private:
  explicit DirLock(int fd) : fd_(fd) {}
  int fd_;
};

protocol::Status fill_random(protocol::Secret<32>& key) {
  size_t got = 0;
  while (got < key.bytes.size()) {
    ssize_t n = ::getrandom(key.bytes.data() + got, key.bytes.size() - got, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(std::strerror(errno));
    }
    got += static_cast<size_t>(n);
  }
  return protocol::ok_status();
}

}  // namespace

std::optional<protocol::Secret<32>> key_from_text(std::string_view text) {
  if (!protocol::is_valid_utf8(text)) return std::nullopt;
  std::optional<protocol::Secret<32>> key;
  Result<protocol::Bytes> bytes = protocol::from_hex(protocol::trim_white_space(text));
  if (bytes && bytes->size() == 32) {
    key.emplace();
    std::memcpy(key->bytes.data(), bytes->data(), 32);
  }
  if (bytes) wipe(bytes->data(), bytes->size());
  return key;
}

Result<protocol::Secret<32>> load_or_create_key(const DataDir& dir, std::string_view name) {
  // Two tasks may find the file missing at once: the first to publish its key
  // wins and the other reads that key, so both use the key on disk.
  for (int attempt = 0; attempt < 3; ++attempt) {
    Result<FoundKey> found = read_key(dir, name);
    if (!found) return found.failure();
    if (found->key) return *found->key;
    if (!found->missing) {
      // Unusable: keep its bytes beside the new key. Read again under the
      // lock, since another task may have replaced it meanwhile.
      Result<std::unique_ptr<DirLock>> lock = DirLock::take(dir);
      if (!lock) return lock.failure();
      found = read_key(dir, name);
      if (!found) return found.failure();
      if (found->key) return *found->key;
      if (!found->missing) {
        if (protocol::Status moved = move_aside_state_file(dir, name); !moved) return moved.failure();
      }
    }
    protocol::Secret<32> key;
    if (protocol::Status random = fill_random(key); !random) return random.failure();
    std::string hex = protocol::to_hex(key.bytes);
    protocol::Status written = create_state_file(dir, name, hex);
    wipe(hex.data(), hex.size());
    if (written) return key;
    // Someone else created the file meanwhile: read theirs.
    if (!entry_exists(dir, name)) return written.failure();
  }
  return fail(std::strerror(EEXIST));
}

}  // namespace app
