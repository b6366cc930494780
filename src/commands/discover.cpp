// discover: the Cores that announce themselves on the local network, as the
// owner is offered them. The 2.5-second browse runs on the blocking pool.
#include <algorithm>

#include "korvend/discovery/discover_nearby.h"
#include "src/commands/commands.h"
#include "src/commands/discovered.h"

#include <asio/thread_pool.hpp>

namespace app {

asio::awaitable<CommandResult> discover(App app) {
  protocol::Result<std::vector<korvend::DiscoveredCore>> found =
      co_await korvend::discover_nearby(app.blocking->get_executor());
  if (!found) co_return found.failure();
  std::vector<Discovered> cores = collect_discovered(std::move(found).value());
  std::stable_sort(cores.begin(), cores.end(), discovered_order);
  co_return discovered_list_to_json(cores);
}

}  // namespace app
