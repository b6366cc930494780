// dashboard: everything the page shows about the paired Core, gathered in five
// requests in turn on the cached connection (a few more for the heads when their
// whole list no longer fits in one frame); the three lists after the status, and
// the whole heads list unless the heads are read in a window, go to the
// connection's thread together. Only the data directory can fail the
// command: a Core that cannot be reached, or will not report its status, gives an
// unreachable Dashboard, and trouble with a later request leaves its list empty and
// names it, with the reason, among the lists that could not be read.
#include "src/commands/dashboard.h"

#include "src/commands/commands.h"

#include <asio/thread_pool.hpp>

#include <algorithm>
#include <array>

#include "protocol/crypto/byte_writer.h"
#include "protocol/crypto/sha256.h"
#include "protocol/wire/response.h"
#include "src/commands/send_request.h"
#include "src/commands/head_checks.h"
#include "src/commands/latest_heads.h"
#include "src/commands/link.h"
#include "src/state/data_dir.h"
#include "src/state/pinned.h"

namespace app {
namespace {

constexpr const char* kListNames[] = {"events", "hosts", "asks", "heads"};

// One poll's replies as they came, before the lists are read.
struct Received {
  std::optional<protocol::CorePublic> pinned;
  Dashboard d;  // with its status when reachable; unreachable and final otherwise
  // Of a reachable Core: the bodies of the status, events, hosts, asks and heads
  // replies; for heads read in a window, a digest of the window instead.
  KeptDashboard::Bodies bodies;
  std::array<std::optional<std::string>, 4> failed;  // each list's request failure, none when its reply came
  // The Core's latest heads, when its whole list did not fit in one frame.
  std::optional<std::vector<protocol::SignedHead>> window;
};

// Stands for a window of heads among the bodies: equal exactly when the heads are.
protocol::Bytes window_digest(const std::vector<protocol::SignedHead>& heads) {
  protocol::Sha256 sha;
  protocol::Bytes part;
  for (const protocol::SignedHead& head : heads) {
    part.clear();
    protocol::append_u64_be(part, head.first_seq);
    protocol::append_u64_be(part, head.seq);
    protocol::append_u64_be(part, head.timestamp_ms);
    protocol::append_bytes(part, head.head);
    protocol::append_bytes(part, head.merkle_root);
    protocol::append_u64_be(part, head.ed25519_sig.size());
    protocol::append_bytes(part, head.ed25519_sig);
    protocol::append_u64_be(part, head.ml_dsa_65_sig.size());
    protocol::append_bytes(part, head.ml_dsa_65_sig);
    sha.update(part);
  }
  protocol::Bytes out = protocol::to_bytes("window ");
  protocol::append_bytes(out, sha.finish());
  return out;
}

// Whether heads kept up to `last_seq` are still the Core's latest: its newest head,
// `top`, lies no lower (a Core started afresh lies lower).
bool still_latest(std::uint64_t last_seq, std::optional<std::uint64_t> top) { return !top || *top >= last_seq; }

// The latest heads when the whole list does not fit: what is new since the heads
// kept from the last poll while they are still the Core's latest, else the latest
// window below the newest seq that the status gives.
asio::awaitable<protocol::Result<std::vector<protocol::SignedHead>>> heads_window(
    korvend::Connection connection, std::optional<std::uint64_t> top, const std::optional<HeadVerdicts::Listed>& kept,
    korvend::RequestLimits limits) {
  if (kept && !kept->heads.empty() && still_latest(kept->heads.back().seq, top)) {
    auto fresh = co_await heads_above(connection, kept->heads.back().seq, limits);
    if (fresh) {
      std::vector<protocol::SignedHead> heads = kept->heads;
      heads.insert(heads.end(), std::make_move_iterator(fresh->begin()), std::make_move_iterator(fresh->end()));
      if (heads.size() > kHeadsWindow) heads.erase(heads.begin(), heads.end() - kHeadsWindow);
      co_return heads;
    }
    if (!too_large(fresh)) co_return fresh.failure();
  }
  if (!top) co_return protocol::fail(std::string(korvend::kMessageTooLarge));
  co_return co_await latest_heads(std::move(connection), *top, kHeadsWindow, limits);
}

// Whether the heads are read in a window: once the whole list has not fitted,
// only the latest heads are asked for, until the Core's newest head lies below
// those kept.
bool heads_windowed(const std::optional<HeadVerdicts::Ends>& kept, std::optional<std::uint64_t> top) {
  return kept && !kept->whole && still_latest(kept->last_seq, top);
}

// The heads, from the reply to the whole list when it was asked for (`whole`),
// else, or when that was too large, from the latest window. `top`: the newest seq
// that the status gives.
asio::awaitable<void> receive_heads(Received& r, korvend::Connection connection, Link& link,
                                    std::optional<std::uint64_t> top,
                                    std::optional<protocol::Result<protocol::Bytes>> whole,
                                    korvend::RequestLimits limits) {
  if (whole) {
    if (*whole) {
      r.bodies[4] = std::move(**whole);
      co_return;
    }
    if (!too_large(*whole)) {
      r.failed[3] = whole->error();
      co_return;
    }
  }
  std::optional<HeadVerdicts::Listed> kept;
  if (r.pinned) kept = link.kept_verdicts().listed(*r.pinned);
  auto window = co_await heads_window(std::move(connection), top, kept, limits);
  if (!window) {
    r.failed[3] = window.error();
    co_return;
  }
  r.bodies[4] = window_digest(*window);
  r.window = std::move(*window);
}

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

  const protocol::Request status_request{protocol::StatusRequest{}};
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

  // The lists and, unless they are read in a window, the whole heads list, in
  // turn and with one hand-over to the connection for all of them.
  const std::optional<std::uint64_t> top = last_signed_seq(*r.d.status);
  std::optional<HeadVerdicts::Ends> kept;
  if (r.pinned) kept = link.kept_verdicts().ends(*r.pinned);
  const bool whole_heads = !heads_windowed(kept, top);
  std::vector<protocol::Request> asked{protocol::Request{protocol::EventsRequest{}},
                                       protocol::Request{protocol::HostsRequest{}},
                                       protocol::Request{protocol::PendingAsksRequest{}}};
  if (whole_heads) asked.push_back(protocol::Request{protocol::HeadsRequest{}});
  std::vector<protocol::Result<protocol::Bytes>> bodies = co_await send_request_bodies(*connection, asked, limits);
  for (std::size_t i = 0; i < 3; ++i) {
    if (bodies[i])
      r.bodies[i + 1] = std::move(*bodies[i]);
    else
      r.failed[i] = bodies[i].error();
  }
  std::optional<protocol::Result<protocol::Bytes>> whole;
  if (whole_heads) whole = std::move(bodies[3]);
  co_await receive_heads(r, *connection, link, top, std::move(whole), limits);
  co_return r;
}

// The reply of list `i` (0 events, 1 hosts, 2 asks, 3 heads read whole).
protocol::Result<protocol::Response> list_reply(const Received& r, std::size_t i) {
  if (r.failed[i]) return protocol::fail(*r.failed[i]);
  return read_reply(r.bodies[i + 1]);
}

// The list's value, or its name and failure among the unread lists.
template <class Reply>
std::optional<Reply> read_list(const Received& r, std::size_t i, Dashboard& d) {
  protocol::Result<Reply> listed = expect_reply<Reply>(list_reply(r, i));
  if (listed) return std::move(*listed);
  d.unread.push_back(UnreadList{kListNames[i], listed.error()});
  return std::nullopt;
}

// Reads the lists of a reachable Core into r.d. A list that fails stays empty and
// is named among the unread ones.
asio::awaitable<void> read_lists(Received& r, Link& link, CheckPool checks) {
  Dashboard& d = r.d;
  if (auto events = read_list<protocol::EventsReply>(r, 0, d)) d.events = std::move(events->events);
  if (auto hosts = read_list<protocol::HostsReply>(r, 1, d)) d.hosts = std::move(hosts->hosts);
  if (auto asks = read_list<protocol::AsksReply>(r, 2, d)) d.asks = std::move(asks->asks);
  HeadVerdicts& kept = link.kept_verdicts();
  if (r.window) {
    set_heads(d, *r.window, co_await head_verdicts(*r.window, r.pinned, checks, kept, {}, false));
    d.heads_whole = false;
    co_return;
  }
  // The reply the verdicts were kept from is not read again; only another heads reply
  // replaces them.
  if (!r.failed[3] && r.pinned) {
    if (std::optional<HeadVerdicts::Listed> same = kept.same_reply(r.bodies[4], *r.pinned)) {
      set_heads(d, same->heads, same->valid);
      co_return;
    }
  }
  if (auto listed = read_list<protocol::HeadsReply>(r, 3, d))
    set_heads(d, listed->heads, co_await head_verdicts(listed->heads, r.pinned, checks, kept, r.bodies[4]));
}

// Only a poll in which every request brought its reply is kept.
bool keepable(const Received& r) {
  return r.d.reachable && std::none_of(r.failed.begin(), r.failed.end(), [](const auto& failed) { return failed; });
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
