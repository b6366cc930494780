// The window shell on GTK 3 + WebKitGTK: the one window, its web view, the page
// served from the embedded assets under the app's own origin, and the channel that
// carries the page's command calls to the handler. Everything here runs on the GTK
// main thread except where a comment says otherwise.
#pragma once

#include <webkit2/webkit2.h>

#include <functional>
#include <memory>

#include "protocol/result.h"
#include "src/app_context.h"
#include "src/commands/app.h"
#include "src/commands/dispatch.h"

namespace app {

class Link;

// The page's origin: scheme and host of every address the window may show.
inline constexpr const char* kPageScheme = "ostrel";
inline constexpr const char* kPageOrigin = "ostrel://localhost";
// The name of the web view's message handler that the bridge script posts to.
inline constexpr const char* kChannelName = "ostrel";

// Called on the main thread for every call of the page; false means no such command.
using CommandHandler = std::function<bool(const App& app, Link& link, CommandCall& call)>;

struct Builder {
  Link* link = nullptr;  // the one managed state value
  CommandHandler handler;
  // WebKitWebDriver may drive the window: automation sessions are accepted and the
  // first one is handed the window's own web view. Off, every session is refused.
  bool automation = false;
};

struct Shell;
struct ShellDeleter {
  void operator()(Shell* shell) const;
};
using ShellPtr = std::unique_ptr<Shell, ShellDeleter>;

// Names the process as the app's identifier and initialises GTK; false without a
// display. Once done, later calls only name the process again.
bool start_gtk(const Identity& identity);

// Initialises GTK, creates the window of the description with its web view and
// starts loading the page. Fails when there is no display or the description has
// no window to open.
protocol::Result<ShellPtr> build_shell(Builder builder, AppContext context);

// The web view's settings of a window of the description: script as it says, no
// windows opened by script, no file access, no gestures, painted without
// accelerated compositing.
void apply_web_view_settings(WebKitSettings* settings, const WindowConfig& window);

// Runs the event loop until the window is closed; returns the loop's exit code.
int run_shell();

// The shell's window and web view, for tests that drive the page.
GtkWindow* shell_window(Shell& shell);
WebKitWebView* shell_web_view(Shell& shell);
// Command calls whose reply is still owed to the page (any thread).
int pending_replies();
// Replies answered "same as before" instead of with their text (main thread).
int repeated_replies();
// Replies sent as a list and the rest (main thread).
int parted_replies();
// Elements of those lists named as held by the page instead of sent (main thread).
int kept_elements();
// Of those, the ones whose list went in one call with the rest (main thread).
int one_call_replies();

}  // namespace app
