// dashboard: everything the page shows about the paired Core, gathered in five
// requests in turn on the cached connection (a few more when the heads or the events
// no longer fit in one frame); the lists after the status go to the connection's
// thread together. The events are asked above the newest kept one; the heads whole,
// or once their whole list has not fitted, as the kept window read again with what
// is new. Only the data directory can fail the command: a Core that cannot be
// reached, will not report its status, or answers no request after it, gives an
// unreachable Dashboard, and trouble with a later request leaves its list empty and
// names it, with the reason, among the lists that could not be read.
#include "src/commands/dashboard.h"

#include "src/commands/commands.h"

#include <asio/thread_pool.hpp>

#include <algorithm>
#include <array>
#include <numeric>

#include "protocol/crypto/byte_writer.h"
#include "protocol/crypto/sha256.h"
#include "protocol/wire/response.h"
#include "src/commands/send_request.h"
#include "src/commands/head_checks.h"
#include "src/commands/latest_heads.h"
#include "src/commands/link.h"
#include "src/failure_texts.h"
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
  // The Core's latest heads, when its whole list did not fit in one frame, and the
  // overlap_key of the reply they came from, empty when they were found anew.
  std::optional<std::vector<protocol::SignedHead>> window;
  protocol::Bytes window_reply;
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

// The `count` heads of the highest seqs, in the Core's order; of heads at one seq
// the ones listed last.
std::vector<protocol::SignedHead> latest_of(std::vector<protocol::SignedHead> heads, std::size_t count) {
  if (heads.size() <= count) return heads;
  std::vector<std::size_t> by_seq(heads.size());
  std::iota(by_seq.begin(), by_seq.end(), std::size_t{0});
  std::stable_sort(by_seq.begin(), by_seq.end(),
                   [&](std::size_t a, std::size_t b) { return heads[a].seq < heads[b].seq; });
  std::vector<bool> kept(heads.size(), false);
  for (auto it = by_seq.end() - static_cast<std::ptrdiff_t>(count); it != by_seq.end(); ++it) kept[*it] = true;
  std::vector<protocol::SignedHead> out;
  out.reserve(count);
  for (std::size_t i = 0; i < heads.size(); ++i) {
    if (kept[i]) out.push_back(std::move(heads[i]));
  }
  return out;
}

// The since that reads the heads kept in a window again with what is new: one below
// the lowest of them, so that a head the Core signs anew at any of their seqs comes
// too. None when the heads are read whole, or no since lies below them.
std::optional<std::uint64_t> overlap_since(const std::optional<HeadVerdicts::Ends>& kept) {
  if (!kept || kept->whole || kept->first_seq == 0) return std::nullopt;
  return kept->first_seq - 1;
}

// Stands for the reply to the heads above `since` among the bodies and the kept
// verdicts: the window is a function of both.
protocol::Bytes overlap_key(std::uint64_t since, const protocol::Bytes& body) {
  protocol::Bytes out = protocol::to_bytes("since ");
  protocol::append_u64_be(out, since);
  protocol::append_bytes(out, body);
  return out;
}

// The heads, from the reply asked with the lists (`listed`): to the whole list, or
// to the kept window read again (heads above `since`); when that reply was too large
// or held fewer than a window, from the latest heads found anew below `top`, the
// Core's last signed seq as its status gives it (else the last kept one).
asio::awaitable<void> receive_heads(Received& r, korvend::Connection connection, Link& link,
                                    std::optional<std::uint64_t> top, std::optional<std::uint64_t> since,
                                    protocol::Result<protocol::Bytes> listed, korvend::RequestLimits limits) {
  HeadVerdicts& kept = link.kept_verdicts();
  if (listed && !since) {
    r.bodies[4] = std::move(*listed);
    co_return;
  }
  if (!listed && !too_large(listed)) {
    r.failed[3] = listed.error();
    co_return;
  }
  if (listed) {
    protocol::Bytes key = overlap_key(*since, *listed);
    if (r.pinned) {
      if (std::optional<HeadVerdicts::Listed> same = kept.same_reply(key, *r.pinned)) {
        r.window = std::move(same->heads);
        r.window_reply = std::move(key);
        co_return;
      }
    }
    auto heads = expect_reply<protocol::HeadsReply>(read_reply(*listed));
    if (!heads) {
      r.failed[3] = heads.error();
      co_return;
    }
    std::erase_if(heads->heads, [&](const protocol::SignedHead& head) { return head.seq <= *since; });
    if (heads->heads.size() >= kHeadsWindow) {
      r.window = latest_of(std::move(heads->heads), kHeadsWindow);
      r.window_reply = std::move(key);
      co_return;
    }
    // Fewer than a window: the Core lists fewer heads than it did, so look again.
  }
  std::optional<HeadVerdicts::Ends> ends;
  if (!top && r.pinned) ends = kept.ends(*r.pinned);
  const std::uint64_t newest = top ? *top : ends ? ends->last_seq : 0;
  auto heads = co_await latest_heads(std::move(connection), newest, kHeadsWindow, limits);
  if (!heads) {
    r.failed[3] = heads.error();
    co_return;
  }
  r.window = latest_of(std::move(*heads), kHeadsWindow);
}

// The number of events in the Core's record as its status gives it ("events").
std::optional<std::uint64_t> recorded_events(const protocol::Json& status) {
  const protocol::Json* events = status.find("events");
  if (events == nullptr) return std::nullopt;
  if (const auto* n = std::get_if<std::uint64_t>(&events->value)) return *n;
  return std::nullopt;
}

// The events into the kept ones, from the reply to the whole list or to those above
// `since`; when that reply was too large, the newest events below the record's
// length, `recorded`, that the status gives.
asio::awaitable<void> receive_events(Received& r, korvend::Connection connection, KeptEvents& kept,
                                     std::optional<std::uint64_t> recorded, std::optional<std::uint64_t> since,
                                     protocol::Result<protocol::Bytes> body, korvend::RequestLimits limits) {
  if (body) {
    auto listed = expect_reply<protocol::EventsReply>(read_reply(*body));
    if (!listed) {
      r.failed[0] = listed.error();
      co_return;
    }
    if (since)
      kept.add(std::move(listed->events));
    else
      kept.replace(std::move(listed->events), true);
  } else if (too_large(body) && recorded && *recorded > 0) {
    auto latest = co_await latest_events(std::move(connection), *recorded - 1, kEventsShown, limits);
    if (!latest) {
      r.failed[0] = latest.error();
      co_return;
    }
    kept.replace(std::move(*latest), false);
  } else {
    r.failed[0] = body.error();
    co_return;
  }
  r.bodies[1] = kept.key();
}

asio::awaitable<Received> receive(const DataDir& dir, Link& link, const Reconnect& reconnect,
                                  korvend::RequestLimits limits) {
  Received r;
  r.pinned = load_pinned(dir);
  const bool paired_here = r.pinned.has_value();

  protocol::Result<korvend::Connection> connection = co_await ensure_link(dir, link, reconnect);
  if (!connection) {
    r.d = unreachable_dashboard(paired_here, connection.error());
    if (connection.failure_kind() == protocol::FailureKind::another_identity) r.d.identity_matches = false;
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

  // The lists and the heads (the whole list, or once it has not fitted the kept
  // window again with what is new), in turn and with one hand-over to the
  // connection for all of them.
  const std::optional<std::uint64_t> top = last_signed_seq(*r.d.status);
  std::optional<HeadVerdicts::Ends> kept;
  if (r.pinned) kept = link.kept_verdicts().ends(*r.pinned);
  const std::optional<std::uint64_t> since = overlap_since(kept);
  // The events above the newest kept one, unless the record is now shorter than that:
  // a Core started afresh.
  KeptEvents& events = link.kept_events();
  const std::optional<std::uint64_t> recorded = recorded_events(*r.d.status);
  std::optional<std::uint64_t> events_since = events.since();
  if (events_since && recorded && *recorded <= *events_since) events_since.reset();
  std::vector<protocol::Request> asked{protocol::Request{protocol::EventsRequest{events_since}},
                                       protocol::Request{protocol::HostsRequest{}},
                                       protocol::Request{protocol::PendingAsksRequest{}},
                                       protocol::Request{protocol::HeadsRequest{since}}};
  std::vector<protocol::Result<protocol::Bytes>> bodies = co_await send_request_bodies(*connection, asked, limits);
  for (std::size_t i = 1; i < 3; ++i) {
    if (bodies[i])
      r.bodies[i + 1] = std::move(*bodies[i]);
    else
      r.failed[i] = bodies[i].error();
  }
  co_await receive_events(r, *connection, events, recorded, events_since, std::move(bodies[0]), limits);
  co_await receive_heads(r, *connection, link, top, since, std::move(bodies[3]), limits);
  if (r.window) r.bodies[4] = r.window_reply.empty() ? window_digest(*r.window) : r.window_reply;

  // A Core that answered its status and then nothing more is not shown as one that answers.
  if (std::all_of(r.failed.begin(), r.failed.end(), [](const auto& failed) { return failed.has_value(); })) {
    LinkGuard held = co_await link.lock();
    held.slot() = nullptr;
    r.d = unreachable_dashboard(paired_here, *r.failed[0]);
  }
  co_return r;
}

// The reply of list `i` (1 hosts, 2 asks, 3 heads read whole).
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
  if (r.failed[0])
    d.unread.push_back(UnreadList{kListNames[0], *r.failed[0]});
  else
    d.events = link.kept_events().shown().events;
  if (auto hosts = read_list<protocol::HostsReply>(r, 1, d)) d.hosts = std::move(hosts->hosts);
  if (auto asks = read_list<protocol::AsksReply>(r, 2, d)) d.asks = std::move(asks->asks);
  HeadVerdicts& kept = link.kept_verdicts();
  if (r.window) {
    set_heads(d, *r.window, co_await head_verdicts(*r.window, r.pinned, checks, kept, r.window_reply, false));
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
