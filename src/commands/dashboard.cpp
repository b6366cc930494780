// dashboard: everything the page shows about the paired Core, gathered in five
// requests in turn on the cached connection. Only the data directory can fail the
// command: a Core that cannot be reached, or will not report its status, gives an
// unreachable Dashboard, and trouble with a later request only empties its list.
#include "src/commands/dashboard.h"

#include "src/commands/commands.h"

#include <asio/thread_pool.hpp>

#include <variant>

#include "protocol/response.h"
#include "src/commands/ask.h"
#include "src/commands/head_checks.h"
#include "src/commands/link.h"
#include "src/state/data_dir.h"
#include "src/state/pinned.h"

namespace app {
namespace {

// The reply of `request` when it is of kind T; none on any failure.
template <class T>
asio::awaitable<std::optional<T>> ask_for(const korvend::Connection& connection, const protocol::Request& request,
                                          korvend::RequestLimits limits) {
  protocol::Result<protocol::Response> reply = co_await ask(connection, request, limits);
  if (!reply) co_return std::nullopt;
  if (auto* kind = std::get_if<T>(&reply->kind)) co_return std::move(*kind);
  co_return std::nullopt;
}

}  // namespace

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
  protocol::Result<protocol::Response> status = co_await ask(*connection, status_request, limits);
  if (!status) {
    LinkGuard held = co_await link.lock();
    held.slot() = nullptr;
    co_return unreachable_dashboard(paired_here, status.error());
  }
  auto* status_reply = std::get_if<protocol::StatusReply>(&status->kind);
  if (!status_reply)
    co_return unreachable_dashboard(paired_here, unexpected_answer(*status).text);
  d.reachable = true;
  d.paired_here = paired_here;
  d.identity_matches = true;
  d.status = std::move(status_reply->status);

  if (auto events = co_await ask_for<protocol::EventsReply>(*connection, events_request, limits))
    d.events = std::move(events->events);
  if (auto hosts = co_await ask_for<protocol::HostsReply>(*connection, hosts_request, limits))
    d.hosts = std::move(hosts->hosts);
  if (auto asks = co_await ask_for<protocol::AsksReply>(*connection, asks_request, limits))
    d.asks = std::move(asks->asks);
  std::vector<protocol::SignedHead> heads;
  if (auto reply = co_await ask_for<protocol::HeadsReply>(*connection, heads_request, limits))
    heads = std::move(reply->heads);
  set_heads(d, heads, co_await head_verdicts(heads, pinned, checks));
  co_return d;
}

asio::awaitable<CommandResult> dashboard(App app, Link& link) {
  protocol::Result<std::filesystem::path> dir = data_dir();
  if (!dir) co_return dir.failure();
  Dashboard d = co_await gather_dashboard(*dir, link, nearby_cores(app.blocking->get_executor()),
                                          korvend::RequestLimits{}, check_pool(app));
  co_return dashboard_to_json(d);
}

}  // namespace app
