// Start-up: installs the log output, builds the shell from the managed Link, the
// command dispatcher and the application description (made on its own thread with an
// 8 MiB stack), and gives the main thread to the event loop. Main thread only.
#pragma once

#include <functional>

#include "protocol/result.h"
#include "src/app_context.h"
#include "src/shell/shell.h"

namespace app {

// The two steps a test may replace; the program runs with the defaults.
struct StartupSteps {
  std::function<AppContext()> describe;                                  // app_context
  std::function<protocol::Result<ShellPtr>(Builder, AppContext)> build;  // build_shell
};

// What the program is started with. It takes one flag; any other argument is ignored.
struct StartOptions {
  bool automation = false;  // "--automation": WebKitWebDriver may drive the window
  // "--automation" given to a build without it (the package's): the window stays the
  // owner's alone.
  bool automation_refused = false;
  // One window per session: a later start brings this one to the front. The program
  // keeps to it unless driven (a driver starts a program of its own per session).
  bool single_instance = false;
};

// Whether this build accepts "--automation" (the CMake option OSTREL_AUTOMATION).
inline constexpr bool kAutomationBuilt = OSTREL_AUTOMATION;

StartOptions read_start_options(int argc, const char* const* argv);

// Runs the program. Does not return while the window is open: the process ends with the
// event loop's exit code. Returns (for main to exit with 0) after logging the error
// event when the shell cannot be built. Ends the process with 101 when the description
// cannot be made.
void run(const StartupSteps& steps = {}, const StartOptions& options = {});

}  // namespace app
