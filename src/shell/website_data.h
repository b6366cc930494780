// The web view's own data, kept apart from the app's data directory (which holds only
// the keys and the paired Core): the page's local storage under the user's state folder,
// WebKit's caches under the cache folder, each in a folder named by the app's identifier.
#pragma once

#include <webkit2/webkit2.h>

#include <string>

#include "protocol/result.h"

namespace app {

struct WebsiteDataPaths {
  std::string data;    // $XDG_STATE_HOME/<id>: the page's local storage
  std::string cache;   // $XDG_CACHE_HOME/<id>
  std::string legacy;  // $XDG_DATA_HOME/<id>: where earlier versions let WebKit write
};

WebsiteDataPaths website_data_paths(const std::string& id);

// What WebKit left in the data directory before it had folders of its own (the page's
// theme, language and range live in "localstorage"). Each is moved once to where WebKit
// now keeps it, when that has none yet, and never overwritten; only what the owner owns,
// never a link, and only into folders of the owner's own (owner-only), all reached
// relative to the opened folders.
struct LegacyEntry {
  const char* name;
  bool cache;  // to the cache folder, else to the state folder
};
inline constexpr LegacyEntry kLegacyWebsiteData[] = {
    {"localstorage", false}, {"storage", false}, {"mediakeys", false}, {"hsts-storage.sqlite", true}};
void move_legacy_website_data(const WebsiteDataPaths& paths);

// The state and cache folders, created owner-only with any missing parents, or made
// owner-only. Fails when either is a link or another user's ("the web view's folder
// <dir> is a symbolic link", "... belongs to another user") or cannot be made. (Not
// written as Status: X11, included beside this, defines that name.)
protocol::Result<protocol::Ok> own_website_folders(const WebsiteDataPaths& paths);

// The one web context of the process, over a data manager in those folders (one that
// keeps nothing when own_website_folders fails). Made on the first call; later calls
// return it.
WebKitWebContext* app_web_context(const std::string& id);

}  // namespace app
