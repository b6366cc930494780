// forget_core: ends the pairing on this side. Empties the Link (a command still
// using a copy of the connection goes on to its end) and removes pinned.json and
// core.json while it holds the Link's lock, so that no command that takes the lock
// afterwards can find the pairing and write it back; the three key files stay. The
// head verdicts and the text kept for the dashboard go too.
#include "src/commands/commands.h"
#include "src/commands/link.h"
#include "src/state/data_dir.h"
#include "src/state/pinned.h"

namespace app {

asio::awaitable<CommandResult> forget_core(App app, Link& link) {
  protocol::Result<DataDir> dir = data_dir(app.identifier);
  if (!dir) co_return dir.failure();
  LinkGuard held = co_await link.lock();
  held.slot() = nullptr;
  link.forget_kept();
  remove_pairing(*dir);
  co_return std::string("null");
}

}  // namespace app
