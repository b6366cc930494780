// The window's permissions among the shell's plugin commands: the catalogue of the
// plugin manifests and the table resolved from the grant of the window `main`. Built
// once with the application description; afterwards only read, from any thread.
// A plugin command is called by its key "plugin:NAME|COMMAND", as "plugin:window|title".
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "protocol/result.h"

namespace app {

// Allows or denies plugin commands by name. Every permission of the catalogue governs
// one command: "allow-inner-size" allows `inner_size`, "deny-inner-size" denies it.
struct Permission {
  std::string identifier;
  std::vector<std::string> allow;
  std::vector<std::string> deny;
};

struct PluginManifest {
  std::string key;                                // "core", "core:app", ..., "core:window"
  std::map<std::string, Permission> permissions;  // by identifier
  // The permission set "default": permissions of this manifest by identifier, or other
  // manifests' sets written "<manifest key>:<set>", in order.
  std::vector<std::string> default_set;
};

// The manifests in the order of their keys.
using Catalogue = std::vector<PluginManifest>;

// Where the calling page comes from: the app's own origin, or anywhere else.
enum class CallContext { local, remote };

// A label pattern: '*' matches any run of characters, '?' any one character, "[...]" one
// character of a class (ranges "a-z", negated by a leading '!'); anything else itself.
struct GlobPattern {
  std::string text;  // checked by compile_glob
};

// Fails when a class is not closed.
protocol::Result<GlobPattern> compile_glob(std::string_view text);
bool glob_matches(const GlobPattern& pattern, std::string_view label);

// What one resolved command key grants, and to whom.
struct Grant {
  CallContext context = CallContext::local;
  std::vector<GlobPattern> windows;
  std::vector<GlobPattern> webviews;
  std::optional<std::string> scope;  // a scope reference; none in this app
};

struct ResolvedTable {
  std::map<std::string, std::vector<Grant>> allowed;  // by command key, in key order
  std::map<std::string, std::vector<Grant>> denied;
};

// Permissions given to the windows whose labels match `windows`: references into the
// catalogue, such as "core:default" or "core:window:allow-title".
struct Capability {
  CallContext context = CallContext::local;
  std::vector<std::string> windows;
  std::vector<std::string> permissions;
};

// The shell's ten manifests: 165 plugin commands, 330 permissions.
Catalogue shell_catalogue();

// The command keys that `capabilities` reach through the catalogue. Throws
// std::runtime_error for a reference the catalogue does not hold or a window pattern
// that does not compile: the description is built in, so either is a build fault.
ResolvedTable resolve_table(const Catalogue& catalogue, const std::vector<Capability>& capabilities);

// The page that makes a plugin call.
struct Caller {
  std::string_view window;   // label of its window
  std::string_view webview;  // label of its web view
  CallContext context = CallContext::local;
};

bool is_plugin_call(std::string_view name);

// A call runs only when its key is allowed with a grant matching the caller, and no
// denial of the key matches the caller.
bool permits(const ResolvedTable& table, std::string_view key, const Caller& caller);

}  // namespace app
