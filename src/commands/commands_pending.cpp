// Commands that this build does not carry yet: each fails with a text that says so.
#include "src/commands/commands.h"

namespace app {
namespace {

// The command's name leads the text: "open_record" gives "open_record is not available in this
// build yet".
protocol::Failure not_built(const char* name) {
  return protocol::fail(std::string(name) + " is not available in this build yet");
}

}  // namespace

// The parameters must match commands.h exactly, or this would define another overload. The
// co_return makes it a coroutine, so the failure arrives when the caller awaits it, with the link
// untouched.
asio::awaitable<CommandResult> answer_ask(App, Link&, std::string, bool) {
  co_return not_built("answer_ask");
}
asio::awaitable<CommandResult> release_host(App, Link&, std::string) {
  co_return not_built("release_host");
}
asio::awaitable<CommandResult> approve_host(App, Link&, std::string, std::string) {
  co_return not_built("approve_host");
}
asio::awaitable<CommandResult> identify_host(App, Link&, std::string) {
  co_return not_built("identify_host");
}
asio::awaitable<CommandResult> configure_core(App, Link&, std::string, protocol::FirewallConfig,
                                              std::optional<protocol::Thresholds>) {
  co_return not_built("configure_core");
}
asio::awaitable<CommandResult> open_record(App, Link&) { co_return not_built("open_record"); }

}  // namespace app
