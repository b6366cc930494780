#include "src/app_context.h"

#include <cstdio>
#include <stdexcept>

namespace app {
namespace {

Version parse_version(const std::string& text) {
  Version v;
  char tail = 0;
  if (std::sscanf(text.c_str(), "%d.%d.%d%c", &v.major, &v.minor, &v.patch, &tail) != 3 ||
      v.major < 0 || v.minor < 0 || v.patch < 0)
    throw std::runtime_error("version " + text + " is not a semantic version");
  return v;
}

// The policy of the page. The command channel is a message handler of the web view,
// not a network address, so connect-src needs nothing beyond the app's own origin.
std::string content_policy() {
  const char* directives[] = {
      "default-src 'self'",   "script-src 'self'", "style-src 'self' 'unsafe-inline'",
      "img-src 'self' data:", "connect-src 'self'", "object-src 'none'",
      "base-uri 'none'",      "frame-ancestors 'none'", "form-action 'none'",
  };
  std::string policy;
  for (const char* d : directives) {
    if (!policy.empty()) policy += "; ";
    policy += d;
  }
  return policy;
}

}  // namespace

AppContext app_context(const AssetSet& assets) {
  AppContext c;
  c.identity = {"Ostrel", "0.1.2", "org.dovrane.ostrel"};

  WindowConfig main;
  main.label = "main";
  main.url = "index.html";
  main.title = "Ostrel";
  main.width = 420.0;
  main.height = 760.0;
#ifndef NDEBUG
  main.devtools = true;
#endif
  c.windows.push_back(main);

  c.security.content_policy = content_policy();
  c.security.freeze_prototype = true;
  c.assets = &assets;
  c.window_icons = &window_icon_assets();

  c.package = {"Ostrel", parse_version(c.identity.version), "dovrane",
               "One package that builds Ostrel for the desktop and for Android.", "ostrel"};
  c.permissions.command_windows = {main.label};
  c.permissions.catalogue = shell_catalogue();
  // The window gets the shell's default set and nothing more.
  c.permissions.resolved = resolve_table(
      c.permissions.catalogue, {Capability{CallContext::local, {main.label}, {"core:default"}}});
  for (const StartupScript& script : assets.startup_scripts) c.page_scripts.push_back(script.text);
  return c;
}

}  // namespace app
