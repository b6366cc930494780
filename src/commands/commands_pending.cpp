// Commands that this build does not carry yet: each fails with a text that says so.
#include "src/commands/commands.h"

namespace app {
namespace {

protocol::Failure not_built(const char* name) {
  return protocol::fail(std::string(name) + " is not available in this build yet");
}

}  // namespace

asio::awaitable<CommandResult> dashboard(App, Link&) { co_return not_built("dashboard"); }
asio::awaitable<CommandResult> probe_core(App, std::string) { co_return not_built("probe_core"); }
asio::awaitable<CommandResult> pair_core(App, Link&, std::string, std::string) {
  co_return not_built("pair_core");
}
asio::awaitable<CommandResult> forget_core(App, Link&) { co_return not_built("forget_core"); }

}  // namespace app
