// dashboard: everything the page shows about the paired Core, gathered in five
// requests in turn on the cached connection. Only the data directory can fail the
// command: a Core that cannot be reached, or will not report its status, gives an
// unreachable Dashboard, and trouble with a later request only empties its list.
#include "src/commands/dashboard.h"

#include "src/commands/commands.h"

#include <asio/thread_pool.hpp>

#include <algorithm>
#include <array>

#include "protocol/wire/response.h"
#include "src/commands/send_request.h"
#include "src/commands/head_checks.h"
#include "src/commands/link.h"
#include "src/state/data_dir.h"
#include "src/state/pinned.h"

namespace app {
namespace {

// One poll's replies as they came, before the lists are read.
struct Received {
  std::optional<protocol::CorePublic> pinned;
  Dashboard d;  // with its status when reachable; unreachable and final otherwise
  KeptDashboard::Bodies bodies;  // of a reachable Core: status, events, hosts, asks, heads
  std::array<bool, 4> came{};    // each list's request brought a reply body
};

asio::awaitable<Received> receive(const DataDir& dir, Link& link, const Reconnect& reconnect,
                                  korvend::RequestLimits limits) {
  Received r;
  r.pinned = load_pinned(dir);
  const bool paired_here = r.pinned.has_value();

  protocol::Result<korvend::Connection> connection = co_await ensure_link(dir, link, reconnect);
  if (!connection) {
    r.d = unreachable_dashboard(paired_here, connection.error());
    co_return r;
  }

  const protocol::Request status_request{protocol::StatusRequest{}}, events_request{protocol::EventsRequest{}},
      hosts_request{protocol::HostsRequest{}}, asks_request{protocol::PendingAsksRequest{}},
      heads_request{protocol::HeadsRequest{}};
  protocol::Result<protocol::Bytes> status_body = co_await send_request_body(*connection, status_request, limits);
  protocol::Result<protocol::Response> reply = status_body ? read_reply(*status_body) : status_body.failure();
  if (!reply) {
    LinkGuard held = co_await link.lock();
    held.slot() = nullptr;
    r.d = unreachable_dashboard(paired_here, reply.error());
    co_return r;
  }
  protocol::Result<protocol::StatusReply> status = expect_reply<protocol::StatusReply>(std::move(reply));
  if (!status) {
    r.d = unreachable_dashboard(paired_here, status.error());
    co_return r;
  }
  r.d.reachable = true;
  r.d.paired_here = paired_here;
  r.d.identity_matches = true;
  r.d.status = std::move(status->status);
  r.bodies[0] = std::move(*status_body);

  const protocol::Request* lists[] = {&events_request, &hosts_request, &asks_request, &heads_request};
  for (std::size_t i = 0; i < 4; ++i) {
    protocol::Result<protocol::Bytes> body = co_await send_request_body(*connection, *lists[i], limits);
    r.came[i] = body.ok();
    if (body) r.bodies[i + 1] = std::move(*body);
  }
  co_return r;
}

// The reply of list `i` (0 events, 1 hosts, 2 asks, 3 heads); its text matters not.
protocol::Result<protocol::Response> list_reply(const Received& r, std::size_t i) {
  if (!r.came[i]) return protocol::fail("no reply");
  return read_reply(r.bodies[i + 1]);
}

// Reads the lists of a reachable Core into r.d. Any failure leaves its list empty.
asio::awaitable<void> read_lists(Received& r, Link& link, CheckPool checks) {
  Dashboard& d = r.d;
  if (auto events = expect_reply<protocol::EventsReply>(list_reply(r, 0))) d.events = std::move(events->events);
  if (auto hosts = expect_reply<protocol::HostsReply>(list_reply(r, 1))) d.hosts = std::move(hosts->hosts);
  if (auto asks = expect_reply<protocol::AsksReply>(list_reply(r, 2))) d.asks = std::move(asks->asks);
  // The reply the verdicts were kept from is not read again; only another heads reply
  // replaces them.
  HeadVerdicts& kept = link.kept_verdicts();
  if (r.came[3] && r.pinned) {
    if (std::optional<HeadVerdicts::Listed> same = kept.same_reply(r.bodies[4], *r.pinned)) {
      set_heads(d, same->heads, same->valid);
      co_return;
    }
  }
  if (auto listed = expect_reply<protocol::HeadsReply>(list_reply(r, 3)))
    set_heads(d, listed->heads, co_await head_verdicts(listed->heads, r.pinned, checks, kept, r.bodies[4]));
}

// Only a poll in which every request brought its reply is kept.
bool keepable(const Received& r) {
  return r.d.reachable && std::all_of(r.came.begin(), r.came.end(), [](bool came) { return came; });
}

}  // namespace

asio::awaitable<Dashboard> gather_dashboard(const DataDir& dir, Link& link,
                                            const Reconnect& reconnect, korvend::RequestLimits limits,
                                            CheckPool checks) {
  Received r = co_await receive(dir, link, reconnect, limits);
  if (r.d.reachable) co_await read_lists(r, link, checks);
  co_return std::move(r.d);
}

asio::awaitable<CommandResult> dashboard(App app, Link& link) {
  protocol::Result<DataDir> dir = data_dir(app.identifier);
  if (!dir) co_return dir.failure();
  Received r = co_await receive(*dir, link, nearby_cores(app.blocking->get_executor()), korvend::RequestLimits{});
  const bool keep = keepable(r);
  if (keep) {
    if (std::optional<std::string> text = link.kept_dashboard().look_up(r.pinned, r.bodies)) co_return std::move(*text);
  }
  if (r.d.reachable) co_await read_lists(r, link, check_pool(app));
  std::string text = dashboard_to_json(r.d);
  if (keep) link.kept_dashboard().keep(r.pinned, std::move(r.bodies), text);
  co_return text;
}

}  // namespace app
