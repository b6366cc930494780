#include "korvend/discovery/discover_nearby.h"

#include <exception>
#include <optional>
#include <string>

#include <asio/co_spawn.hpp>
#include <asio/use_awaitable.hpp>

#include "korvend/discovery/discover_cores.h"

namespace korvend {
namespace {

using Found = protocol::Result<std::vector<DiscoveredCore>>;

// The run time needs a default value for the task's result, hence the optional.
// The id and addresses are parameters, not captures: they live in the coroutine's own frame.
asio::awaitable<std::optional<Found>> browse(std::string wanted_id, PassedOver passed_over) {
  co_return discover_cores(kNearbyBrowseTime, wanted_id, passed_over);
}

}  // namespace

asio::awaitable<protocol::Result<std::vector<DiscoveredCore>>> discover_nearby(
    asio::any_io_executor blocking, std::string wanted_id, PassedOver passed_over) {
  try {
    std::optional<Found> found =
        co_await asio::co_spawn(blocking, browse(std::move(wanted_id), std::move(passed_over)), asio::use_awaitable);
    if (!found) co_return protocol::fail("discovery task gave no result");
    co_return std::move(*found);
  } catch (const std::exception& e) {
    co_return protocol::fail(std::string("discovery task failed: ") + e.what());
  }
}

}  // namespace korvend
