// The twelve commands of the page, as dispatch.cpp's command table calls them: the
// table gives each its name, the page's keys for the parameters after `app` and
// `link`, and where it runs. Each returns its result as compact JSON text, or its one
// failure text. app_info runs on the main thread; every other command is a coroutine
// run as its own task on the app's workers, and may run beside others.
#pragma once

#include <asio/awaitable.hpp>

#include <cstdint>
#include <optional>
#include <string>

#include "protocol/result.h"
#include "protocol/wire/firewall_config.h"
#include "protocol/wire/thresholds.h"
#include "src/commands/app.h"

namespace korvend {
struct RequestLimits;
}

namespace app {

class Link;

// A command's outcome: the compact JSON text of its result ("null" when it has none),
// or the failure text the page is shown.
using CommandResult = protocol::Result<std::string>;

CommandResult app_info(const App& app);
asio::awaitable<CommandResult> dashboard(App app, Link& link);
// Takes no injected argument of the page's call; `app` gives it the blocking pool.
asio::awaitable<CommandResult> discover(App app);
asio::awaitable<CommandResult> probe_core(App app, std::string address);
asio::awaitable<CommandResult> pair_core(App app, Link& link, std::string id, std::string address);
asio::awaitable<CommandResult> forget_core(App app, Link& link);
asio::awaitable<CommandResult> answer_ask(App app, Link& link, std::string id, bool allow);
asio::awaitable<CommandResult> release_host(App app, Link& link, std::string host);
asio::awaitable<CommandResult> approve_host(App app, Link& link, std::string host, std::string hwid);
asio::awaitable<CommandResult> identify_host(App app, Link& link, std::string host);
// `thresholds` is empty when the page gave none (key missing or null).
asio::awaitable<CommandResult> configure_core(App app, Link& link, std::string name,
                                              protocol::FirewallConfig firewall,
                                              std::optional<protocol::Thresholds> thresholds);
asio::awaitable<CommandResult> open_record(App app, Link& link);

// What one opening of the record may send and keep: far past what a real record
// needs, so that a Core whose record never ends cannot hold the command for ever.
struct RecordLimits {
  std::uint64_t orders = 65'536;       // open_record orders, the halved ranges included
  std::uint64_t bytes = 256ull << 20;  // payload text kept, and 64 bytes for each event
};
// open_record with each request under `limits` and the reading under `reading` (tests).
asio::awaitable<CommandResult> read_whole_record(App app, Link& link, korvend::RequestLimits limits,
                                                 RecordLimits reading = {});

}  // namespace app
