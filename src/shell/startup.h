// Start-up: installs the log output, builds the shell from the managed Link, the
// command dispatcher and the application description (made on its own thread with an
// 8 MiB stack), and gives the main thread to the event loop. Main thread only.
#pragma once

#include <functional>
#include <optional>

#include "protocol/result.h"
#include "src/app_context.h"
#include "src/shell/shell.h"

namespace app {

// The two steps a test may replace; the program runs with the defaults.
struct StartupSteps {
  std::function<AppContext()> describe;                                  // app_context
  std::function<protocol::Result<ShellPtr>(Builder, AppContext)> build;  // build_shell
};

// What the program is started with: GLib's options (--help, --version, and
// --automation); any other option or argument is refused.
struct StartOptions {
  bool automation = false;  // "--automation": WebKitWebDriver may drive the window
  // "--automation" given to a build without it (the package's): the window stays the
  // owner's alone.
  bool automation_refused = false;
  // One window per session, one program per data directory: a later start brings this
  // one to the front, or says why it cannot. The program keeps to it unless driven (a
  // driver starts a program of its own per session).
  bool single_instance = false;
  // The arguments were answered (--version) or refused: the program ends with this
  // code and opens no window.
  std::optional<int> exit_code;
};

// Whether this build accepts "--automation" (the CMake option OSTREL_AUTOMATION). A
// build without it (the package's) also never opens WebKit's remote inspector: both
// would let any local user drive the page.
inline constexpr bool kAutomationBuilt = OSTREL_AUTOMATION;

// Reads the arguments; --help prints the usage and ends the process with 0 here.
StartOptions read_start_options(int argc, const char* const* argv);

// Runs the program. Does not return while the window is open: the process ends with the
// event loop's exit code. Returns the code for main to exit with: 0 when an earlier
// start was asked to show its window, 1 after logging why no window opens (the shell
// cannot be built, or another program holds the data directory). Ends the process
// with 101 when the description cannot be made.
int run(const StartupSteps& steps = {}, const StartOptions& options = {});

}  // namespace app
