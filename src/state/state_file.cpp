#include "src/state/state_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace app {
namespace {

namespace fs = std::filesystem;
using protocol::fail;

protocol::Failure errno_failure(int err) { return fail(std::strerror(err)); }

// Makes the parent directory's entry for a renamed or linked file durable.
void sync_dir(const fs::path& dir) {
  int fd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

bool write_all(int fd, std::string_view content) {
  while (!content.empty()) {
    ssize_t n = ::write(fd, content.data(), content.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    content.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

enum class Publish { kReplace, kCreateOnly };

protocol::Status write_via_temp(const fs::path& file, std::string_view content, Publish how) {
  // mkstemp creates the file with mode 0600 whatever the umask.
  std::string temp = (file.parent_path() / ("." + file.filename().string() + ".XXXXXX")).string();
  int fd = ::mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) return errno_failure(errno);
  int err = 0;
  if (!write_all(fd, content) || ::fsync(fd) != 0) err = errno;
  if (::close(fd) != 0 && err == 0) err = errno;
  if (err == 0) {
    if (how == Publish::kReplace) {
      if (::rename(temp.c_str(), file.c_str()) != 0) err = errno;
    } else {
      // link() refuses to replace an existing name, unlike rename().
      if (::link(temp.c_str(), file.c_str()) != 0) err = errno;
      ::unlink(temp.c_str());
    }
  }
  if (err != 0) {
    ::unlink(temp.c_str());
    return errno_failure(err);
  }
  sync_dir(file.parent_path());
  return protocol::ok_status();
}

}  // namespace

protocol::Result<std::string> read_state_file(const fs::path& file, bool* missing) {
  if (missing) *missing = false;
  int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (missing) *missing = errno == ENOENT;
    return errno_failure(errno);
  }
  std::string out;
  char buf[4096];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      int err = errno;
      ::close(fd);
      return errno_failure(err);
    }
    if (n == 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  return out;
}

protocol::Status write_state_file(const fs::path& file, std::string_view content) {
  return write_via_temp(file, content, Publish::kReplace);
}

protocol::Status create_state_file(const fs::path& file, std::string_view content) {
  return write_via_temp(file, content, Publish::kCreateOnly);
}

void remove_state_file(const fs::path& file) { ::unlink(file.c_str()); }

}  // namespace app
