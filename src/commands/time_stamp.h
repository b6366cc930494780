// Time stamps of owner orders: the app's clock as whole milliseconds since
// 1970-01-01 00:00:00 UTC. Commands read the clock once per order through
// App::clock. Pure apart from that read; any thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

#include "src/commands/app.h"

namespace app {

// Whole seconds times 1000 plus the sub-second part in whole milliseconds
// (the rest dropped); none when `t` lies before 1970.
std::optional<std::uint64_t> unix_time_ms(std::chrono::system_clock::time_point t);

// unix_time_ms of the app's clock, read once.
std::optional<std::uint64_t> time_stamp_ms(const App& app);

}  // namespace app
