/*
 * Checks the permission data that decides which plugin calls a page may make, and the answers
 * those calls get. The first tests read one shared context, following the data from the catalogue
 * of manifests to the resolved table of grants and on to permits, which looks up a single call.
 * The tests of denials and bad references resolve small capabilities of their own against
 * shell_catalogue, so the shared table stays as it is. The last two cover the window patterns and
 * the plugin answers on their own.
 */
#include "src/permission_set.h"

#include <gtest/gtest.h>

#include <set>
#include <stdexcept>

#include "fixture_assets.h"
#include "src/app_context.h"
#include "src/shell/plugin_calls.h"

namespace app {
namespace {

// The context is built on the first call and kept for the whole process, so references into its
// catalogue and resolved table stay valid from one test to the next.
const Permissions& app_permissions() {
  static const AppContext context = app_context(fixture_assets());
  return context.permissions;
}

// The commands a manifest's permissions govern.
std::set<std::string> commands_of(const PluginManifest& manifest) {
  // A set counts a command once although both an allow and a deny permission name it: core:app has
  // 32 permissions but 16 commands.
  std::set<std::string> commands;
  for (const auto& [id, p] : manifest.permissions) {
    commands.insert(p.allow.begin(), p.allow.end());
    commands.insert(p.deny.begin(), p.deny.end());
  }
  return commands;
}

TEST(PermissionSet, CatalogueHoldsTenManifestsInKeyOrder) {
  struct Row {
    const char* key;
    size_t commands, permissions, in_default_set;
  };
  // The rows must stand in the catalogue's own order, because the loop pairs them by index. The
  // last column adds up to 92 without the "core" row, which is the size of the resolved table
  // checked further down.
  const Row rows[] = {
      {"core", 0, 0, 9},           {"core:app", 16, 32, 8},      {"core:event", 4, 8, 4},
      {"core:image", 5, 10, 5},    {"core:menu", 22, 44, 22},    {"core:path", 8, 16, 8},
      {"core:resources", 1, 2, 1}, {"core:tray", 12, 24, 12},    {"core:webview", 18, 36, 4},
      {"core:window", 79, 158, 28},
  };
  const Catalogue& catalogue = app_permissions().catalogue;
  // This has to stop the test when it fails: the loop runs to the catalogue's size, and one
  // manifest too many would read past the end of rows.
  ASSERT_EQ(catalogue.size(), std::size(rows));
  size_t commands = 0, permissions = 0;
  for (size_t i = 0; i < catalogue.size(); ++i) {
    const PluginManifest& m = catalogue[i];
    SCOPED_TRACE(m.key);
    EXPECT_EQ(m.key, rows[i].key);
    EXPECT_EQ(commands_of(m).size(), rows[i].commands);
    EXPECT_EQ(m.permissions.size(), rows[i].permissions);
    EXPECT_EQ(m.default_set.size(), rows[i].in_default_set);
    commands += commands_of(m).size();
    permissions += m.permissions.size();
  }
  EXPECT_EQ(commands, 165u);
  EXPECT_EQ(permissions, 330u);
  // "core" has no permissions of its own. Its default set names the default sets of the nine other
  // manifests, and it keeps the order they are listed in, not key order.
  EXPECT_EQ(catalogue[0].default_set,
            (std::vector<std::string>{"core:path:default", "core:event:default",
                                      "core:window:default", "core:webview:default",
                                      "core:app:default", "core:image:default",
                                      "core:resources:default", "core:menu:default",
                                      "core:tray:default"}));
}

TEST(PermissionSet, EveryPermissionGovernsOneCommandByItsName) {
  for (const PluginManifest& m : app_permissions().catalogue) {
    for (const auto& [id, p] : m.permissions) {
      SCOPED_TRACE(m.key + " " + id);
      EXPECT_EQ(id, p.identifier);
      // Exactly one command across both lists is what lets the next lines take element 0 of
      // whichever list is not empty.
      ASSERT_EQ(p.allow.size() + p.deny.size(), 1u);
      const bool allows = !p.allow.empty();
      // The identifier is rebuilt from the command: a deny of set_title_bar_style gives
      // "deny-set_title_bar_style", and turning underscores into hyphens gives
      // "deny-set-title-bar-style".
      std::string name = allows ? "allow-" + p.allow[0] : "deny-" + p.deny[0];
      for (char& c : name)
        if (c == '_') c = '-';
      EXPECT_EQ(id, name);
    }
    for (const std::string& member : m.default_set) {
      // The members of "core" are references to other sets, such as "core:path:default", so they
      // are neither allow- names nor keys of its own permissions.
      if (m.key == "core") continue;
      EXPECT_EQ(member.substr(0, 6), "allow-") << m.key << " " << member;
      EXPECT_TRUE(m.permissions.count(member)) << m.key << " " << member;
    }
  }
  // back() is core:window because the catalogue is in key order, as the test above checks.
  const PluginManifest& window = app_permissions().catalogue.back();
  const Permission& deny = window.permissions.at("deny-set-title-bar-style");
  EXPECT_EQ(deny.deny, std::vector<std::string>{"set_title_bar_style"});
  EXPECT_TRUE(deny.allow.empty());
}

// Each key carries a single grant, for local calls from the window "main", with no webview
// patterns and no scope. A second grant on a key would mean that two references reached the same
// command.
TEST(PermissionSet, ResolvedTableGrantsTheDefaultSetsToMainOnly) {
  const ResolvedTable& table = app_permissions().resolved;
  ASSERT_EQ(table.allowed.size(), 92u);
  EXPECT_TRUE(table.denied.empty());
  EXPECT_EQ(table.allowed.begin()->first, "plugin:app|bundle_type");
  EXPECT_EQ(table.allowed.rbegin()->first, "plugin:window|title");
  for (const auto& [key, grants] : table.allowed) {
    SCOPED_TRACE(key);
    ASSERT_EQ(grants.size(), 1u);
    EXPECT_EQ(grants[0].context, CallContext::local);
    ASSERT_EQ(grants[0].windows.size(), 1u);
    EXPECT_EQ(grants[0].windows[0].text, "main");
    EXPECT_TRUE(grants[0].webviews.empty());
    EXPECT_FALSE(grants[0].scope);
  }

  struct PluginRow {
    const char* prefix;
    size_t keys;
  };
  // The bar at the end of each prefix makes the plugin's whole name count. The key counts add up
  // to 92, so together with the size check above they leave no room for a key of another plugin.
  for (PluginRow row : {PluginRow{"plugin:app|", 8}, {"plugin:event|", 4}, {"plugin:image|", 5},
                        {"plugin:menu|", 22}, {"plugin:path|", 8}, {"plugin:resources|", 1},
                        {"plugin:tray|", 12}, {"plugin:webview|", 4}, {"plugin:window|", 28}}) {
    size_t n = 0;
    // rfind from position 0 can match only at the start of the key, and the comparison adds 1 or 0
    // to the count.
    for (const auto& [key, grants] : table.allowed) n += key.rfind(row.prefix, 0) == 0;
    EXPECT_EQ(n, row.keys) << row.prefix;
  }

  // The window's keys by their text, not in the order the default set lists them.
  std::vector<std::string> window;
  // "plugin:window|" is 14 characters long, so substr(14) leaves the bare command name.
  for (const auto& [key, grants] : table.allowed)
    if (key.rfind("plugin:window|", 0) == 0) window.push_back(key.substr(14));
  EXPECT_EQ(window,
            (std::vector<std::string>{
                "activity_name", "available_monitors", "current_monitor", "cursor_position",
                "get_all_windows", "inner_position", "inner_size", "internal_toggle_maximize",
                "is_always_on_top", "is_closable", "is_decorated", "is_enabled", "is_focused",
                "is_fullscreen", "is_maximizable", "is_maximized", "is_minimizable", "is_minimized",
                "is_resizable", "is_visible", "monitor_from_point", "outer_position", "outer_size",
                "primary_monitor", "scale_factor", "scene_identifier", "theme", "title"}));
}

TEST(PermissionSet, CallsRunOnlyWhenAllowedForTheCallingWindow) {
  struct Case {
    const char* key;
    const char* window;
    CallContext context;
    bool runs;
  };
  // A call needs its exact key, the exact window label and the local context. Case, a trailing
  // space or a longer label is enough to refuse it, and so is a command that exists but lies
  // outside the default sets, such as set_size.
  const Case cases[] = {
      {"plugin:window|inner_size", "main", CallContext::local, true},
      {"plugin:app|version", "main", CallContext::local, true},
      {"plugin:tray|new", "main", CallContext::local, true},  // granted by the default set
      {"plugin:window|set_size", "main", CallContext::local, false},
      {"plugin:window|close", "main", CallContext::local, false},
      {"plugin:app|exit", "main", CallContext::local, false},
      {"plugin:webview|print", "main", CallContext::local, false},
      {"plugin:window|inner_size", "other", CallContext::local, false},
      {"plugin:window|inner_size", "mainx", CallContext::local, false},
      {"plugin:window|inner_size", "Main", CallContext::local, false},
      {"plugin:window|inner_size", "", CallContext::local, false},
      {"plugin:window|inner_size", "main", CallContext::remote, false},
      {"plugin:window|INNER_SIZE", "main", CallContext::local, false},
      {"plugin:window|inner_size ", "main", CallContext::local, false},
      {"plugin:window", "main", CallContext::local, false},
      {"plugin:core:window|inner_size", "main", CallContext::local, false},
      {"app_info", "main", CallContext::local, false},  // no entry: the app's own commands
  };
  for (const Case& c : cases) {
    const Caller caller{c.window, c.window, c.context};
    EXPECT_EQ(permits(app_permissions().resolved, c.key, caller), c.runs)
        << c.key << " from " << c.window;
  }
  EXPECT_TRUE(is_plugin_call("plugin:window|inner_size"));
  EXPECT_FALSE(is_plugin_call("app_info"));
  EXPECT_FALSE(is_plugin_call("Plugin:window|inner_size"));
}

TEST(PermissionSet, DenialWinsOverAGrant) {
  const Catalogue catalogue = shell_catalogue();
  // One capability both allows and denies title, and the denial wins. It also allows set_size,
  // which the app's own table refuses, to show that a denial touches only its own command.
  const ResolvedTable table = resolve_table(
      catalogue, {Capability{CallContext::local, {"main"},
                             {"core:window:allow-title", "core:window:deny-title",
                              "core:window:allow-set-size"}}});
  const Caller main{"main", "main", CallContext::local};
  EXPECT_FALSE(permits(table, "plugin:window|title", main));
  EXPECT_TRUE(permits(table, "plugin:window|set_size", main));
  EXPECT_EQ(table.denied.size(), 1u);
}

TEST(PermissionSet, UnknownReferencesAndBadPatternsStopTheBuild) {
  const Catalogue catalogue = shell_catalogue();
  // The window pattern is valid in each round, so the reference alone can cause the throw: an
  // unknown permission, an unknown manifest, a missing manifest key, or a capital letter.
  for (const char* reference : {"core:window:allow-nothing", "core:nowhere:default", "allow-title",
                                "core:window:Allow-title"})
    EXPECT_THROW(resolve_table(catalogue, {Capability{CallContext::local, {"main"}, {reference}}}),
                 std::runtime_error)
        << reference;
  // Here the reference is valid and the unclosed bracket in the pattern is the cause.
  EXPECT_THROW(resolve_table(catalogue, {Capability{CallContext::local, {"[main"}, {"core:default"}}}),
               std::runtime_error);
}

TEST(PermissionSet, WindowPatternsAreGlobs) {
  struct Case {
    const char* pattern;
    const char* label;
    bool matches;
  };
  // A star may have to pass over an early match: "m*n" fits "main-min" only if the star runs on
  // beyond the first n. A closing bracket directly after the opening one is a member of the set,
  // so "[]]x" matches "]x".
  const Case cases[] = {
      {"main", "main", true},       {"main", "mai", false},       {"main", "main2", false},
      {"*", "", true},              {"*", "anything", true},      {"ma*", "main", true},
      {"*in", "main", true},        {"m*n", "mn", true},          {"m*n", "main-min", true},
      {"m*n", "main-x", false},     {"?ain", "main", true},       {"?ain", "ain", false},
      {"[mp]ain", "pain", true},    {"[mp]ain", "rain", false},   {"[!m]ain", "rain", true},
      {"[!m]ain", "main", false},   {"w[0-9]", "w7", true},       {"w[0-9]", "wx", false},
      {"[]]x", "]x", true},         {"*[ab]", "xxb", true},       {"a*b*c", "aXbYbZc", true},
  };
  for (const Case& c : cases) {
    protocol::Result<GlobPattern> pattern = compile_glob(c.pattern);
    ASSERT_TRUE(pattern) << c.pattern;
    EXPECT_EQ(glob_matches(*pattern, c.label), c.matches) << c.pattern << " ~ " << c.label;
  }
  // In "x[]" the bracket counts as a member too, which leaves the set unclosed.
  for (const char* bad : {"[main", "ma[in", "[!", "x[]"}) EXPECT_FALSE(compile_glob(bad)) << bad;
}

TEST(PluginCalls, AnswersReadFactsInPhysicalPixels) {
  const Identity identity{"Ostrel", "0.1.2", "org.dovrane.ostrel"};
  WindowFacts w;
  w.title = "Ostrel";
  // These facts are in logical units and the answers multiply them by the scale: a width of 420 at
  // scale 2 is answered as 840, and an x of -5 as -10.
  w.width = 420, w.height = 760, w.x = -5, w.y = 30;
  w.outer_width = 424, w.outer_height = 790, w.outer_x = -7, w.outer_y = 0;
  w.scale = 2;
  w.maximized = true;
  w.dark = true;
  struct Case {
    const char* key;
    const char* answer;
  };
  const Case cases[] = {
      {"plugin:app|name", R"("Ostrel")"},
      {"plugin:app|identifier", R"("org.dovrane.ostrel")"},
      {"plugin:app|version", R"("0.1.2")"},
      {"plugin:window|title", R"("Ostrel")"},
      {"plugin:window|inner_size", R"({"width":840,"height":1520})"},
      {"plugin:window|outer_size", R"({"width":848,"height":1580})"},
      {"plugin:window|inner_position", R"({"x":-10,"y":60})"},
      {"plugin:window|outer_position", R"({"x":-14,"y":0})"},
      {"plugin:window|scale_factor", "2.0"},
      {"plugin:window|is_maximized", "true"},
      {"plugin:window|is_fullscreen", "false"},
      {"plugin:window|is_focused", "false"},
      {"plugin:window|theme", R"("dark")"},
  };
  for (const Case& c : cases) {
    CommandResult r = answer_plugin_call(c.key, identity, w);
    ASSERT_TRUE(r) << c.key << ": " << r.error();
    EXPECT_EQ(*r, c.answer) << c.key;
  }
  // Being granted is not the same as being answered: the table lets main call "plugin:tray|new",
  // yet the call fails here with a text that names its key.
  for (const char* key : {"plugin:image|new", "plugin:window|current_monitor", "plugin:tray|new",
                          "plugin:app|toolkit_version"}) {
    CommandResult r = answer_plugin_call(key, identity, w);
    ASSERT_FALSE(r) << key;
    EXPECT_EQ(r.error(), std::string(key) + " is not available in this app");
  }
}

}  // namespace
}  // namespace app
