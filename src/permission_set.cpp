/*
 * Decides whether a window or webview may make a plugin call. shell_catalogue turns the constant
 * command lists into manifests, resolve_table expands the permissions of each capability through
 * them into allowed and denied grants per command key, and permits looks a call up in both tables.
 * Bad patterns and unknown permissions throw while the table is built, so a lookup only has to
 * compare contexts and match labels against glob patterns.
 */
#include "src/permission_set.h"

#include <stdexcept>

namespace app {
namespace {

// The commands of one plugin: those its default set allows, in the set's order, then
// the rest.
struct PluginCommands {
  const char* key;
  // Commands in either list get an allow and a deny permission; only the allow permissions of this
  // list enter the default set.
  std::vector<const char*> in_default_set;
  std::vector<const char*> others;
};

// Built at the first call and kept for the life of the program, so the returned reference stays
// valid.
const std::vector<PluginCommands>& plugin_commands() {
  static const std::vector<PluginCommands> plugins = {
      {"core:app",
       {"version", "name", "toolkit_version", "identifier", "bundle_type", "register_listener",
        "remove_listener", "supports_multiple_windows"},
       {"app_hide", "app_show", "default_window_icon", "exit", "fetch_data_store_identifiers",
        "remove_data_store", "set_app_theme", "set_dock_visibility"}},
      {"core:event", {"listen", "unlisten", "emit", "emit_to"}, {}},
      {"core:image", {"new", "from_bytes", "from_path", "rgba", "size"}, {}},
      {"core:menu",
       {"new", "append", "prepend", "insert", "remove", "remove_at", "items", "get", "popup",
        "create_default", "set_as_app_menu", "set_as_window_menu", "text", "set_text", "is_enabled",
        "set_enabled", "set_accelerator", "set_as_windows_menu_for_nsapp",
        "set_as_help_menu_for_nsapp", "is_checked", "set_checked", "set_icon"},
       {}},
      {"core:path",
       {"resolve_directory", "resolve", "normalize", "join", "dirname", "extname", "basename",
        "is_absolute"},
       {}},
      {"core:resources", {"close"}, {}},
      {"core:tray",
       {"new", "get_by_id", "remove_by_id", "set_icon", "set_menu", "set_tooltip", "set_title",
        "set_visible", "set_temp_dir_path", "set_icon_as_template", "set_icon_with_as_template",
        "set_show_menu_on_left_click"},
       {}},
      {"core:webview",
       {"get_all_webviews", "webview_position", "webview_size", "internal_toggle_devtools"},
       {"clear_all_browsing_data", "create_webview", "create_webview_window", "print", "reparent",
        "set_webview_auto_resize", "set_webview_background_color", "set_webview_focus",
        "set_webview_position", "set_webview_size", "set_webview_zoom", "webview_close",
        "webview_hide", "webview_show"}},
      {"core:window",
       {"get_all_windows", "scale_factor", "inner_position", "outer_position", "inner_size",
        "outer_size", "is_fullscreen", "is_minimized", "is_maximized", "is_focused", "is_decorated",
        "is_resizable", "is_maximizable", "is_minimizable", "is_closable", "is_visible", "is_enabled",
        "title", "current_monitor", "primary_monitor", "monitor_from_point", "available_monitors",
        "cursor_position", "theme", "is_always_on_top", "activity_name", "scene_identifier",
        "internal_toggle_maximize"},
       {"center", "close", "create", "destroy", "hide", "maximize", "minimize",
        "request_user_attention", "set_always_on_bottom", "set_always_on_top",
        "set_background_color", "set_badge_count", "set_badge_label", "set_closable",
        "set_content_protected", "set_cursor_grab", "set_cursor_icon", "set_cursor_position",
        "set_cursor_visible", "set_decorations", "set_effects", "set_enabled", "set_focus",
        "set_focusable", "set_fullscreen", "set_fullscreen_on_monitor", "set_icon",
        "set_ignore_cursor_events", "set_max_size", "set_maximizable", "set_min_size",
        "set_minimizable", "set_overlay_icon", "set_position", "set_progress_bar", "set_resizable",
        "set_shadow", "set_simple_fullscreen", "set_size", "set_size_constraints",
        "set_skip_taskbar", "set_theme", "set_title", "set_title_bar_style",
        "set_visible_on_all_workspaces", "show", "start_dragging", "start_resize_dragging",
        "toggle_maximize", "unmaximize", "unminimize"}},
  };
  return plugins;
}

// The order in which the set "default" of the manifest "core" names the plugins' sets.
constexpr const char* kCoreDefaultSet[] = {
    "core:path:default", "core:event:default",     "core:window:default",
    "core:webview:default", "core:app:default",    "core:image:default",
    "core:resources:default", "core:menu:default", "core:tray:default",
};

// Resolver::resolve tests this name before it looks at the permissions, so it always means the
// manifest's set.
constexpr std::string_view kDefaultSet = "default";
// A capability's own reference is at depth 0. "core:default" leads to "core:event:default" at 1
// and "allow-listen" at 2, well within the limit, which also stops a set that contains itself.
constexpr int kMaxSetDepth = 8;

// Permission names have hyphens where commands have underscores: `emit_to` gives "emit-to".
// Command keys keep the underscore.
std::string permission_name(std::string_view command) {
  std::string name(command);
  for (char& c : name)
    if (c == '_') c = '-';
  return name;
}

// "plugin:window|title" for the command `title` of the manifest "core:window".
std::string command_key(std::string_view manifest, std::string_view command) {
  constexpr std::string_view core = "core:";
  // The manifest "core" itself has no colon and so keeps its name.
  if (manifest.substr(0, core.size()) == core) manifest.remove_prefix(core.size());
  std::string key = "plugin:";
  key += manifest;
  key += '|';
  key += command;
  return key;
}

// Patterns are compared by their text and in order, so the same windows listed in another order
// make a different grant.
bool same_grant(const Grant& a, const Grant& b) {
  auto texts = [](const std::vector<GlobPattern>& patterns) {
    std::vector<std::string> out;
    for (const GlobPattern& p : patterns) out.push_back(p.text);
    return out;
  };
  return a.context == b.context && texts(a.windows) == texts(b.windows) &&
         texts(a.webviews) == texts(b.webviews) && a.scope == b.scope;
}

// Adds a grant to a key once. A capability that names both "core:event:default" and
// "core:event:allow-listen" reaches `listen` twice with one grant, and the second is dropped.
void add_grant(std::map<std::string, std::vector<Grant>>& table, std::string key, const Grant& grant) {
  std::vector<Grant>& grants = table[std::move(key)];
  for (const Grant& g : grants)
    if (same_grant(g, grant)) return;
  grants.push_back(grant);
}

// The result points into the catalogue and is valid only as long as that is neither changed nor
// destroyed; nullptr when no manifest has the key.
const PluginManifest* find_manifest(const Catalogue& catalogue, std::string_view key) {
  for (const PluginManifest& m : catalogue)
    if (m.key == key) return &m;
  return nullptr;
}

// Expands the references of one capability into the table. It holds only references, so catalogue,
// table and grant must outlive it; the table receives copies of the grant.
struct Resolver {
  const Catalogue& catalogue;
  ResolvedTable& table;
  const Grant& grant;

  // `reference` is "<manifest>:<name>", or a bare name inside the manifest `within`.
  void resolve(std::string_view reference, const PluginManifest* within, int depth) {
    if (depth > kMaxSetDepth)
      throw std::runtime_error("permission sets nest too deep at " + std::string(reference));
    const PluginManifest* manifest = within;
    std::string_view name = reference;
    // The last colon divides the two parts, because manifest keys contain colons themselves:
    // "core:window:default" is the name "default" in "core:window".
    if (size_t colon = reference.rfind(':'); colon != std::string_view::npos) {
      manifest = find_manifest(catalogue, reference.substr(0, colon));
      name = reference.substr(colon + 1);
    }
    // Reached for an unknown manifest, and for a bare name given directly by a capability, where
    // there is no manifest to look in.
    if (!manifest) throw std::runtime_error("unknown permission " + std::string(reference));
    if (name == kDefaultSet) {
      // Passing this manifest on lets members be bare names, such as "allow-listen" in the set of
      // "core:event"; members with a colon choose their own manifest.
      for (const std::string& member : manifest->default_set) resolve(member, manifest, depth + 1);
      return;
    }
    auto found = manifest->permissions.find(std::string(name));
    if (found == manifest->permissions.end())
      throw std::runtime_error("unknown permission " + std::string(reference));
    for (const std::string& command : found->second.allow)
      add_grant(table.allowed, command_key(manifest->key, command), grant);
    for (const std::string& command : found->second.deny)
      add_grant(table.denied, command_key(manifest->key, command), grant);
  }
};

// The context must be equal, and then one matching window or webview pattern is enough. A grant
// with no patterns matches no caller.
bool grant_matches(const Grant& grant, const Caller& caller) {
  if (grant.context != caller.context) return false;
  for (const GlobPattern& p : grant.windows)
    if (glob_matches(p, caller.window)) return true;
  for (const GlobPattern& p : grant.webviews)
    if (glob_matches(p, caller.webview)) return true;
  return false;
}

bool any_grant_matches(const std::map<std::string, std::vector<Grant>>& table, std::string_view key,
                       const Caller& caller) {
  auto found = table.find(std::string(key));
  // A command without an entry is neither allowed nor denied, which permits turns into a refusal.
  if (found == table.end()) return false;
  for (const Grant& grant : found->second)
    if (grant_matches(grant, caller)) return true;
  return false;
}

// The end of the class that opens at `open` (a '['), or npos when it is not closed.
size_t class_end(std::string_view pattern, size_t open) {
  // The search starts behind a '!' and one leading ']'. In "[!]a]" the class therefore ends at
  // index 4, and "[]" counts as not closed.
  size_t i = open + 1;
  if (i < pattern.size() && pattern[i] == '!') ++i;
  if (i < pattern.size() && pattern[i] == ']') ++i;  // a leading ']' is a member
  size_t close = pattern.find(']', i);
  return close;
}

// `members` is the text between the brackets, with the '!' of a negated class still in front.
bool class_contains(std::string_view members, char c) {
  bool negated = !members.empty() && members[0] == '!';
  if (negated) members.remove_prefix(1);
  bool found = false;
  for (size_t i = 0; i < members.size(); ++i) {
    // A range needs a character on both sides of the '-', so in "a-" the '-' is an ordinary
    // member. A range written backwards, such as "c-a", contains nothing.
    if (i + 2 < members.size() && members[i + 1] == '-') {
      if (members[i] <= c && c <= members[i + 2]) found = true;
      i += 2;
    } else if (members[i] == c) {
      found = true;
    }
  }
  // Negation turns the answer round: 'x' is not found in "!abc", so the class accepts it.
  return found != negated;
}

// Matches the whole label without recursion, going back to the last '*' on a mismatch. With "*ab"
// and "aab", the star first takes nothing and 'b' fails against the second 'a'; the star then
// takes one character and "ab" fits the rest.
bool match_from(std::string_view pattern, std::string_view label) {
  size_t p = 0, l = 0;
  size_t star = std::string_view::npos, star_label = 0;  // the last '*' and where it stood
  while (l < label.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      // The star takes no characters at first. A later star replaces an earlier one, since giving
      // the earlier one more characters could not help any further.
      star = p++;
      star_label = l;
      continue;
    }
    if (p < pattern.size()) {
      if (pattern[p] == '?') {
        ++p, ++l;
        continue;
      }
      // A '[' that is never closed is compared as a plain character; compile_glob refuses such
      // patterns beforehand.
      size_t end = pattern[p] == '[' ? class_end(pattern, p) : std::string_view::npos;
      if (end != std::string_view::npos) {
        if (class_contains(pattern.substr(p + 1, end - p - 1), label[l])) {
          p = end + 1, ++l;
          continue;
        }
      } else if (pattern[p] == label[l]) {
        ++p, ++l;
        continue;
      }
    }
    // Without an earlier star there is nothing to try again. Otherwise the star takes one
    // character more and matching resumes just behind it.
    if (star == std::string_view::npos) return false;
    p = star + 1;
    l = ++star_label;
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  // The label is used up here, so anything left in the pattern other than stars means no match. An
  // empty pattern matches only an empty label.
  return p == pattern.size();
}

}  // namespace

// Checks only that each class is closed and keeps the text as it is; the matching reads that text
// anew each time.
protocol::Result<GlobPattern> compile_glob(std::string_view text) {
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '[') continue;
    size_t end = class_end(text, i);
    if (end == std::string_view::npos)
      return protocol::fail("pattern " + std::string(text) + " has an unclosed [");
    // Continues behind the class, so a '[' inside it is a member and opens nothing.
    i = end;
  }
  return GlobPattern{std::string(text)};
}

bool glob_matches(const GlobPattern& pattern, std::string_view label) {
  return match_from(pattern.text, label);
}

// The manifest "core" has no permissions of its own, only a set that names the sets of the others.
// Its place in the list does not matter, because references are looked up by key during resolving.
Catalogue shell_catalogue() {
  Catalogue catalogue;
  PluginManifest core;
  core.key = "core";
  core.default_set.assign(std::begin(kCoreDefaultSet), std::end(kCoreDefaultSet));
  catalogue.push_back(std::move(core));

  for (const PluginCommands& plugin : plugin_commands()) {
    PluginManifest manifest;
    manifest.key = plugin.key;
    // Writes into the current `manifest` by reference, so it may be used only before the manifest
    // is moved into the catalogue.
    auto add = [&](const char* command) {
      std::string allow = "allow-" + permission_name(command);
      std::string deny = "deny-" + permission_name(command);
      manifest.permissions[allow] = Permission{allow, {command}, {}};
      manifest.permissions[deny] = Permission{deny, {}, {command}};
    };
    for (const char* command : plugin.in_default_set) {
      add(command);
      manifest.default_set.push_back("allow-" + permission_name(command));
    }
    // These commands can be granted only by name: `app_hide` needs "core:app:allow-app-hide", as
    // no default set includes it.
    for (const char* command : plugin.others) add(command);
    catalogue.push_back(std::move(manifest));
  }
  return catalogue;
}

// Throws std::runtime_error at the first bad pattern or unknown permission, so no partly filled
// table is returned.
ResolvedTable resolve_table(const Catalogue& catalogue, const std::vector<Capability>& capabilities) {
  ResolvedTable table;
  for (const Capability& capability : capabilities) {
    Grant grant;
    grant.context = capability.context;
    for (const std::string& window : capability.windows) {
      protocol::Result<GlobPattern> pattern = compile_glob(window);
      if (!pattern) throw std::runtime_error(pattern.error());
      grant.windows.push_back(std::move(*pattern));
    }
    // The grant must have its context and patterns by now, because resolving copies it into the
    // table.
    Resolver resolver{catalogue, table, grant};
    for (const std::string& reference : capability.permissions) resolver.resolve(reference, nullptr, 0);
  }
  return table;
}

bool is_plugin_call(std::string_view name) { return name.substr(0, 7) == "plugin:"; }

// `key` has the form command_key builds, such as "plugin:window|title". A matching denial
// outweighs any number of allowing grants, but only for the callers it matches; an empty table
// permits nothing.
bool permits(const ResolvedTable& table, std::string_view key, const Caller& caller) {
  return any_grant_matches(table.allowed, key, caller) && !any_grant_matches(table.denied, key, caller);
}

}  // namespace app
