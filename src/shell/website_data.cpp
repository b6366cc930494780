#include "src/shell/website_data.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "src/failure_texts.h"
#include "src/shell/log.h"
#include "src/state/data_dir.h"

namespace app {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kWebFolder = "the web view's folder ";

std::string under(const char* base, const std::string& id) { return (fs::path(base) / id).string(); }

struct Fd {
  int fd = -1;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

// What may be moved: the owner's own file or directory, never a link.
bool owners_own(int dir, const char* name, struct stat& st) {
  return ::fstatat(dir, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && st.st_uid == ::geteuid() &&
         (S_ISREG(st.st_mode) || S_ISDIR(st.st_mode));
}

bool remove_tree(int dir, const char* name);

// The entries of an open directory, one call each; false once one fails.
template <typename Each>
bool each_entry(int dir, Each each) {
  int listed = ::dup(dir);
  if (listed < 0) return false;
  DIR* d = ::fdopendir(listed);
  if (!d) {
    ::close(listed);
    return false;
  }
  bool ok = true;
  while (dirent* e = ::readdir(d)) {
    if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
    if (!each(e->d_name)) {
      ok = false;
      break;
    }
  }
  ::closedir(d);
  return ok;
}

bool remove_tree(int dir, const char* name) {
  struct stat st{};
  if (::fstatat(dir, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return errno == ENOENT;
  if (S_ISDIR(st.st_mode)) {
    Fd inside{::openat(dir, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)};
    if (inside.fd < 0 || !each_entry(inside.fd, [&](const char* n) { return remove_tree(inside.fd, n); }))
      return false;
    return ::unlinkat(dir, name, AT_REMOVEDIR) == 0;
  }
  return ::unlinkat(dir, name, 0) == 0;
}

// Across file systems: a copy, owner-only. A link or another user's file inside
// fails it (EPERM), so that the original stays whole. False, with errno, when
// something could not be copied.
bool copy_tree(int from_dir, const char* name, int to_dir) {
  struct stat st{};
  if (!owners_own(from_dir, name, st)) {
    errno = EPERM;
    return false;
  }
  if (S_ISDIR(st.st_mode)) {
    if (::mkdirat(to_dir, name, 0700) != 0) return false;
    Fd from{::openat(from_dir, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)};
    Fd to{::openat(to_dir, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)};
    if (from.fd < 0 || to.fd < 0) return false;
    return each_entry(from.fd, [&](const char* n) { return copy_tree(from.fd, n, to.fd); });
  }
  Fd from{::openat(from_dir, name, O_RDONLY | O_NOFOLLOW | O_CLOEXEC)};
  if (from.fd < 0) return false;
  Fd to{::openat(to_dir, name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600)};
  if (to.fd < 0) return false;
  char buffer[65536];
  ssize_t n;
  while ((n = ::read(from.fd, buffer, sizeof buffer)) > 0)
    if (::write(to.fd, buffer, static_cast<size_t>(n)) != n) return false;
  return n == 0;
}

// rename(2) where it can, never over what is there; across file systems a copy,
// then the original goes. 0, or the errno of the failure.
int move_entry(int from_dir, const char* name, int to_dir) {
  if (::renameat2(from_dir, name, to_dir, name, RENAME_NOREPLACE) == 0) return 0;
  if (errno != EXDEV) return errno;
  if (!copy_tree(from_dir, name, to_dir)) {
    const int err = errno;
    remove_tree(to_dir, name);
    return err ? err : EIO;
  }
  return remove_tree(from_dir, name) ? 0 : errno;
}

void warn_left(const char* name, const std::string& why) {
  log_event(LogLevel::warn, kLogTarget, "the web view's " + std::string(name) + " stays in the data directory: " + why);
}

}  // namespace

WebsiteDataPaths website_data_paths(const std::string& id) {
  return {under(g_get_user_state_dir(), id), under(g_get_user_cache_dir(), id),
          under(g_get_user_data_dir(), id)};
}

void move_legacy_website_data(const WebsiteDataPaths& paths) {
  protocol::Result<DataDir> legacy = own_dir(paths.legacy, kDataDirectory, false);
  if (!legacy) return;  // none, or not the owner's own: nothing of it is taken
  for (const LegacyEntry& entry : kLegacyWebsiteData) {
    struct stat st{};
    if (::fstatat(legacy->fd(), entry.name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (!owners_own(legacy->fd(), entry.name, st)) {
      warn_left(entry.name, "it is a link or not the owner's own");
      continue;
    }
    const std::string& folder = entry.cache ? paths.cache : paths.data;
    protocol::Result<DataDir> to = own_dir(folder, kWebFolder, true);
    if (!to) {
      warn_left(entry.name, to.error());
      continue;
    }
    if (::fstatat(to->fd(), entry.name, &st, AT_SYMLINK_NOFOLLOW) == 0) continue;  // its own already
    if (int err = move_entry(legacy->fd(), entry.name, to->fd()); err && err != EEXIST)
      warn_left(entry.name, std::strerror(err));
  }
}

protocol::Result<protocol::Ok> own_website_folders(const WebsiteDataPaths& paths) {
  for (const std::string& folder : {paths.data, paths.cache})
    if (protocol::Result<DataDir> dir = own_dir(folder, kWebFolder, true); !dir) return dir.failure();
  return protocol::ok_status();
}

WebKitWebContext* app_web_context(const std::string& id) {
  static WebKitWebContext* web = nullptr;
  if (web) return web;
  const WebsiteDataPaths paths = website_data_paths(id);
  move_legacy_website_data(paths);
  // Without folders of the owner's own the page keeps its settings for this run only.
  WebKitWebsiteDataManager* manager = nullptr;
  if (protocol::Status owned = own_website_folders(paths); owned) {
    // What is only a cache (HSTS among it: the page is never served over HTTPS) goes to
    // the cache folder; the rest, the page's local storage first, to the state folder.
    manager = webkit_website_data_manager_new("base-data-directory", paths.data.c_str(), "base-cache-directory",
                                              paths.cache.c_str(), nullptr);
  } else {
    log_event(LogLevel::warn, kLogTarget, "the web view keeps nothing after this run: " + owned.error());
    manager = webkit_website_data_manager_new_ephemeral();
  }
  // The page asks for no credentials and tracks no one.
  webkit_website_data_manager_set_persistent_credential_storage_enabled(manager, FALSE);
  webkit_website_data_manager_set_itp_enabled(manager, FALSE);
  web = webkit_web_context_new_with_website_data_manager(manager);
  g_object_unref(manager);
  return web;
}

}  // namespace app
