#include "src/state/data_dir.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "src/failure_texts.h"

namespace app {
namespace {

using protocol::fail;
using protocol::Result;
namespace fs = std::filesystem;

// The base data directory of the XDG base directory rules. A relative
// XDG_DATA_HOME is invalid there and is ignored.
Result<fs::path> base_data_dir() {
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg == '/') return fs::path(xdg);
  std::string home;
  if (const char* h = std::getenv("HOME"); h && *h) {
    home = h;
  } else {
    std::vector<char> buf(16384);
    passwd pw{};
    passwd* found = nullptr;
    if (getpwuid_r(getuid(), &pw, buf.data(), buf.size(), &found) == 0 && found && found->pw_dir &&
        *found->pw_dir)
      home = found->pw_dir;
  }
  if (home.empty()) return fail(std::string(kNoHomeDirectory));
  return fs::path(home) / ".local" / "share";
}

// mkdir -p with mode 0700 for every directory it creates.
protocol::Status make_dirs(const fs::path& dir) {
  fs::path sofar;
  for (const fs::path& part : dir) {
    sofar /= part;
    if (::mkdir(sofar.c_str(), 0700) == 0 || errno == EEXIST) continue;
    return fail(std::strerror(errno));
  }
  return protocol::ok_status();
}

// The keys live here, so, as ssh and GnuPG do with theirs: the directory must
// be a real directory of the user's own; a looser mode (someone else's umask)
// is made owner-only. Checked and changed on the open directory itself.
protocol::Status keep_to_owner(const DataDir& dir, std::string_view what) {
  struct stat st{};
  if (::fstat(dir.fd(), &st) != 0) return fail(std::strerror(errno));
  if (st.st_uid != ::geteuid()) return fail(std::string(what) + other_users_text(dir.path().string()));
  if ((st.st_mode & 077) != 0 && ::fchmod(dir.fd(), st.st_mode & 0700) != 0) return fail(std::strerror(errno));
  return protocol::ok_status();
}

}  // namespace

DataDir::DataDir(int fd, fs::path path) : open_(new Open{fd}), path_(std::move(path)) {}

DataDir::Open::~Open() {
  if (fd >= 0) ::close(fd);
}

Result<DataDir> own_dir(const fs::path& path, std::string_view what, bool create) {
  if (create) {
    if (protocol::Status made = make_dirs(path); !made) return made.failure();
  }
  int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    const int err = errno;
    struct stat st{};
    if (::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode))
      return fail(std::string(what) + symbolic_link_text(path.string()));
    return fail(std::strerror(err));
  }
  DataDir dir(fd, path);
  if (protocol::Status kept = keep_to_owner(dir, what); !kept) return kept.failure();
  return dir;
}

Result<DataDir> data_dir(std::string_view identifier) {
  Result<fs::path> base = base_data_dir();
  if (!base) return base.failure();
  return own_dir(base.value() / identifier, kDataDirectory, true);
}

}  // namespace app
