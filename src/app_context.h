// The application description: the fixed value the shell is built from (identity,
// the one window, the content policy, the embedded page, the icon, the permissions).
// Built once by app_context on the description thread, then only read, from any thread.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "src/permission_set.h"
#include "src/shell/asset_set.h"

namespace app {

struct Identity {
  std::string product_name;  // "Ostrel"
  std::string version;       // the project's version, as "0.1.2"
  std::string identifier;    // kAppIdentifier
};

struct Version {
  int major = 0, minor = 0, patch = 0;
};

// The same version as numbers, as an automation session is told it.
struct PackageInfo {
  Version version;
};

// A window as the shell creates it; every field not set below keeps GTK's default.
struct WindowConfig {
  std::string label;
  std::string url;  // relative to the page root
  std::string title;
  double width = 0, height = 0;  // logical pixels
  // Below this the page's layout breaks; 0 leaves it to GTK.
  int min_width = 0, min_height = 0;
  bool resizable = true, closable = true;
  bool decorations = true, visible = true, focus = true;
  bool fullscreen = false, maximized = false, always_on_top = false, skip_taskbar = false;
  bool devtools = false;  // the web inspector; on only in debug builds
  bool javascript = true;
};

struct SecuritySettings {
  std::string content_policy;  // directives joined by "; "
  bool freeze_prototype = true;
};

// What the page of a window may reach: the app's own commands from the windows listed
// in command_windows, and the shell's plugin commands that the resolved table grants.
struct Permissions {
  std::vector<std::string> command_windows;
  Catalogue catalogue;
  ResolvedTable resolved;
};

struct AppContext {
  Identity identity;
  PackageInfo package;
  std::vector<WindowConfig> windows;
  SecuritySettings security;
  const AssetSet* assets = nullptr;        // the page, served under the app's own origin
  const AssetSet* window_icons = nullptr;  // PNG images of the icon at several sizes
  Permissions permissions;
  std::vector<std::string_view> page_scripts;  // injected before any page script, in order
};

// The description of Ostrel serving `assets`. Cannot fail with the values built in;
// an impossible value ends the calling thread's work with an exception.
AppContext app_context(const AssetSet& assets);

// The icon images compiled into the program (generated at build time).
const AssetSet& window_icon_assets();

}  // namespace app
