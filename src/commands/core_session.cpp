/*
 * Gives a command its data directory and a live connection through the shared Link, handing the
 * blocking pool's executor to the search for nearby Cores.
 */
#include "src/commands/core_session.h"

#include <asio/thread_pool.hpp>

#include "src/commands/link.h"
#include "src/state/data_dir.h"

namespace app {

asio::awaitable<protocol::Result<korvend::Connection>> link_for(const App& app, const DataDir& dir,
                                                                Link& link) {
  co_return co_await ensure_link(dir, link, nearby_cores(app.blocking->get_executor()));
}

asio::awaitable<protocol::Result<CoreSession>> reach_core(const App& app, Link& link) {
  protocol::Result<DataDir> dir = data_dir(app.identifier);
  if (!dir) co_return dir.failure();
  // link_for borrows `dir` by reference while suspended, so the directory is moved out only after
  // this await.
  protocol::Result<korvend::Connection> connection = co_await link_for(app, *dir, link);
  if (!connection) co_return connection.failure();
  co_return CoreSession{std::move(*dir), std::move(*connection)};
}

}  // namespace app
