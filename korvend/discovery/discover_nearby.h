// The browse that commands use: discover_cores for 2.5 seconds, run on the pool
// for blocking work so that the asynchronous workers stay free. The awaiting
// coroutine resumes on its own executor.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>

#include "korvend/discovery/discovered_core.h"
#include "protocol/result.h"

namespace korvend {

inline constexpr std::chrono::nanoseconds kNearbyBrowseTime =
    std::chrono::seconds(2) + std::chrono::nanoseconds(500'000'000);

// `blocking` is an executor of the pool for blocking work; `wanted_id` and
// `passed_over` as for discover_cores. A task that cannot complete gives the run
// time's text for it.
asio::awaitable<protocol::Result<std::vector<DiscoveredCore>>> discover_nearby(
    asio::any_io_executor blocking, std::string wanted_id = {}, PassedOver passed_over = {});

}  // namespace korvend
