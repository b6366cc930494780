// dashboard: everything the page shows about the paired Core, gathered in five
// requests in turn on the cached connection. Only the data directory can fail the
// command: a Core that cannot be reached, or will not report its status, gives an
// unreachable Dashboard, and trouble with a later request only empties its list.
#include "src/commands/dashboard.h"

#include "src/commands/commands.h"

#include <asio/thread_pool.hpp>

#include "protocol/wire/response.h"
#include "src/commands/send_request.h"
#include "src/commands/head_checks.h"
#include "src/commands/link.h"
#include "src/state/data_dir.h"
#include "src/state/pinned.h"

namespace app {
asio::awaitable<Dashboard> gather_dashboard(const std::filesystem::path& dir, Link& link,
                                            const Reconnect& reconnect, korvend::RequestLimits limits,
                                            CheckPool checks) {
  const std::optional<protocol::CorePublic> pinned = load_pinned(dir);
  const bool paired_here = pinned.has_value();

  protocol::Result<korvend::Connection> connection = co_await ensure_link(dir, link, reconnect);
  if (!connection) co_return unreachable_dashboard(paired_here, connection.error());

  Dashboard d;
  const protocol::Request status_request{protocol::StatusRequest{}}, events_request{protocol::EventsRequest{}},
      hosts_request{protocol::HostsRequest{}}, asks_request{protocol::PendingAsksRequest{}},
      heads_request{protocol::HeadsRequest{}};
  protocol::Result<protocol::Response> reply = co_await send_request(*connection, status_request, limits);
  if (!reply) {
    LinkGuard held = co_await link.lock();
    held.slot() = nullptr;
    co_return unreachable_dashboard(paired_here, reply.error());
  }
  protocol::Result<protocol::StatusReply> status = expect_reply<protocol::StatusReply>(std::move(reply));
  if (!status) co_return unreachable_dashboard(paired_here, status.error());
  d.reachable = true;
  d.paired_here = paired_here;
  d.identity_matches = true;
  d.status = std::move(status->status);

  // Any failure of these leaves its list empty.
  if (auto events = expect_reply<protocol::EventsReply>(co_await send_request(*connection, events_request, limits)))
    d.events = std::move(events->events);
  if (auto hosts = expect_reply<protocol::HostsReply>(co_await send_request(*connection, hosts_request, limits)))
    d.hosts = std::move(hosts->hosts);
  if (auto asks = expect_reply<protocol::AsksReply>(co_await send_request(*connection, asks_request, limits)))
    d.asks = std::move(asks->asks);
  // Only a heads reply replaces the verdicts kept from the last one.
  if (auto listed = expect_reply<protocol::HeadsReply>(co_await send_request(*connection, heads_request, limits)))
    set_heads(d, listed->heads, co_await head_verdicts(listed->heads, pinned, checks, link.kept_verdicts()));
  co_return d;
}

asio::awaitable<CommandResult> dashboard(App app, Link& link) {
  protocol::Result<std::filesystem::path> dir = data_dir(app.identifier);
  if (!dir) co_return dir.failure();
  Dashboard d = co_await gather_dashboard(*dir, link, nearby_cores(app.blocking->get_executor()),
                                          korvend::RequestLimits{}, check_pool(app));
  co_return dashboard_to_json(d);
}

}  // namespace app
