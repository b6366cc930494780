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
// The id is a parameter, not a capture: it lives in the coroutine's own frame.
asio::awaitable<std::optional<Found>> browse(std::string wanted_id) {
  co_return discover_cores(kNearbyBrowseTime, wanted_id);
}

}  // namespace

asio::awaitable<protocol::Result<std::vector<DiscoveredCore>>> discover_nearby(
    asio::any_io_executor blocking, std::string wanted_id) {
  try {
    std::optional<Found> found =
        co_await asio::co_spawn(blocking, browse(std::move(wanted_id)), asio::use_awaitable);
    if (!found) co_return protocol::fail("discovery task gave no result");
    co_return std::move(*found);
  } catch (const std::exception& e) {
    co_return protocol::fail(std::string("discovery task failed: ") + e.what());
  }
}

}  // namespace korvend
