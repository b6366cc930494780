// Command dispatch: the one handler of the page's calls. It looks the name up byte
// for byte in the command table, reads the arguments the entry lists, and runs the
// command where the entry says: at once on the calling (main) thread, or as a
// detached task on the app's workers.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "protocol/json/json.h"
#include "protocol/result.h"
#include "src/commands/app.h"
#include "src/commands/commands.h"
#include "src/failure_texts.h"

namespace app {

class Link;

// One call of the page as the shell delivers it.
struct CommandCall {
  std::string name;
  protocol::Json args;  // the page's argument object; any other value has no keys
  // Settles the page's call. Called exactly once, from whichever thread finishes the
  // command; the shell carries the outcome to the main thread.
  std::function<void(CommandResult)> settle;
};

bool is_command(std::string_view name);

// One command as the page calls it: its argument keys in the order they are read, and
// those of them that may be missing or null.
struct CommandKeys {
  std::string_view name;
  std::vector<std::string_view> keys;
  std::vector<std::string_view> optional;
};

// Every command of the table, in its order.
std::vector<CommandKeys> command_keys();

// Routes one call. For one of the twelve names it takes the call over (moving it out
// of `call`) and returns true; for any other name it leaves `call` as it was and
// returns false, and the shell rejects it with unknown_command_text (failure_texts.h).
bool invoke_dispatcher(const App& app, Link& link, CommandCall& call);

}  // namespace app
