#include "src/app_context.h"

#include "src/shell/content_policy.h"
#include "src/state/data_dir.h"

namespace app {

AppContext app_context(const AssetSet& assets) {
  AppContext c;
  c.identity = {"Ostrel", OSTREL_VERSION, kAppIdentifier};

  WindowConfig main;
  main.label = "main";
  main.url = "index.html";
  main.title = "Ostrel";
  main.width = 420.0;
  main.height = 760.0;
  // The page holds down to about 300 px wide; lower, the wizard's steps are cut.
  main.min_width = 320;
  main.min_height = 480;
#ifndef NDEBUG
  main.devtools = true;
#endif
  c.windows.push_back(main);

  c.security.content_policy = base_content_policy();
  c.security.freeze_prototype = true;
  c.assets = &assets;
  c.window_icons = &window_icon_assets();

  c.package.version = {OSTREL_VERSION_MAJOR, OSTREL_VERSION_MINOR, OSTREL_VERSION_PATCH};
  c.permissions.command_windows = {main.label};
  c.permissions.catalogue = shell_catalogue();
  // The window gets the shell's default set and nothing more.
  c.permissions.resolved = resolve_table(
      c.permissions.catalogue, {Capability{CallContext::local, {main.label}, {"core:default"}}});
  for (const StartupScript& script : assets.startup_scripts) c.page_scripts.push_back(script.text);
  return c;
}

}  // namespace app
