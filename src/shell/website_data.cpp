#include "src/shell/website_data.h"

#include <filesystem>
#include <system_error>

#include "src/shell/log.h"

namespace app {
namespace {

namespace fs = std::filesystem;

std::string under(const char* base, const std::string& id) { return (fs::path(base) / id).string(); }

// rename(2) where it can; across file systems a copy, then the original goes.
std::error_code move_entry(const fs::path& from, const fs::path& to) {
  std::error_code ec;
  fs::rename(from, to, ec);
  if (ec != std::errc::cross_device_link) return ec;
  ec.clear();
  fs::copy(from, to, fs::copy_options::recursive | fs::copy_options::copy_symlinks, ec);
  if (ec) {
    std::error_code ignored;
    fs::remove_all(to, ignored);
    return ec;
  }
  fs::remove_all(from, ec);
  return ec;
}

}  // namespace

WebsiteDataPaths website_data_paths(const std::string& id) {
  return {under(g_get_user_state_dir(), id), under(g_get_user_cache_dir(), id),
          under(g_get_user_data_dir(), id)};
}

void move_legacy_website_data(const WebsiteDataPaths& paths) {
  std::error_code ec;
  for (const LegacyEntry& entry : kLegacyWebsiteData) {
    const std::string& folder = entry.cache ? paths.cache : paths.data;
    const fs::path from = fs::path(paths.legacy) / entry.name;
    const fs::path to = fs::path(folder) / entry.name;
    if (!fs::exists(fs::symlink_status(from, ec)) || fs::exists(fs::symlink_status(to, ec))) continue;
    if (g_mkdir_with_parents(folder.c_str(), 0700) != 0) continue;
    if (std::error_code failed = move_entry(from, to))
      log_event(LogLevel::warn, kLogTarget,
                "the web view's " + std::string(entry.name) + " stays in the data directory: " + failed.message());
  }
}

WebKitWebContext* app_web_context(const std::string& id) {
  static WebKitWebContext* web = nullptr;
  if (web) return web;
  const WebsiteDataPaths paths = website_data_paths(id);
  move_legacy_website_data(paths);
  // What is only a cache (HSTS among it: the page is never served over HTTPS) goes to
  // the cache folder; the rest, the page's local storage first, to the state folder.
  WebKitWebsiteDataManager* manager = webkit_website_data_manager_new(
      "base-data-directory", paths.data.c_str(), "base-cache-directory", paths.cache.c_str(), nullptr);
  // The page asks for no credentials and tracks no one.
  webkit_website_data_manager_set_persistent_credential_storage_enabled(manager, FALSE);
  webkit_website_data_manager_set_itp_enabled(manager, FALSE);
  web = webkit_web_context_new_with_website_data_manager(manager);
  g_object_unref(manager);
  return web;
}

}  // namespace app
