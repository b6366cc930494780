// Dashboard and HeadView: the result of the dashboard command, everything the page
// shows about the paired Core in one record, with each signed head checked against
// the pinned head keys. The records and their functions are plain values and pure
// functions (any thread); gather_dashboard runs in a command task.
#pragma once

#include <asio/awaitable.hpp>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "korvend/quic/frame.h"
#include "protocol/json/json.h"
#include "protocol/json/json_writer.h"
#include "protocol/wire/core_public.h"
#include "protocol/wire/host_info.h"
#include "protocol/wire/pending_ask.h"
#include "protocol/wire/signed_head.h"
#include "src/commands/check_pool.h"
#include "src/commands/link.h"
#include "src/state/data_dir.h"

namespace app {

inline constexpr std::size_t kDashboardHeadsLimit = 50;
// The latest heads read and checked when the Core's whole list does not fit in one frame.
inline constexpr std::size_t kHeadsWindow = kDashboardHeadsLimit;

struct HeadView {
  std::uint64_t seq = 0;
  std::uint64_t timestamp_ms = 0;
  protocol::Digest head{};
  bool valid = false;  // pinned keys exist and both signatures verify against them
};

// A list of a reachable Core that could not be read: "events", "hosts", "asks" or
// "heads", and the failure of its request or of reading its reply.
struct UnreadList {
  std::string list;
  std::string error;
};

struct Dashboard {
  bool reachable = false;
  std::optional<std::string> error;      // the reason, only when unreachable
  bool paired_here = false;              // pinned.json present and readable
  std::optional<bool> identity_matches;  // true when reachable, none otherwise
  std::optional<protocol::Json> status;  // carried as the Core sent it
  std::vector<protocol::Json> events;    // carried as the Core sent them
  std::vector<protocol::HostInfo> hosts;
  std::vector<protocol::PendingAsk> asks;
  std::uint64_t heads_total = 0;
  std::uint64_t heads_invalid = 0;
  std::vector<HeadView> heads;  // the last kDashboardHeadsLimit, in the Core's order
  // The counts are over the Core's whole list of heads; false: over its latest
  // heads only (at most kHeadsWindow), its whole list being too large for one frame.
  bool heads_whole = true;
  std::vector<UnreadList> unread;  // in the order events, hosts, asks, heads; each list left empty
};

// A Core that could not be reached or would not report its status.
Dashboard unreachable_dashboard(bool paired_here, std::string error);

// Counts the heads and the invalid ones, and keeps the last kDashboardHeadsLimit
// views in the Core's order; valid[i] is the verdict on heads[i].
void set_heads(Dashboard& dashboard, const std::vector<protocol::SignedHead>& heads, const std::vector<bool>& valid);

// The lists left unread as one object, {"hosts":"request timed out"}.
void write_json(protocol::JsonWriter& w, const std::vector<UnreadList>& unread);
// {"seq":…,"timestamp_ms":…,"head":"…","valid":…}
void write_json(protocol::JsonWriter& w, const HeadView& head);
// Every key in declared order; status and events with every object's
// members in ascending byte order of their names; unread as one object,
// {"hosts":"request timed out"}, empty when every list was read.
void write_json(protocol::JsonWriter& w, const Dashboard& dashboard);
std::string dashboard_to_json(const Dashboard& dashboard);

// The keys each writes, in its order.
std::vector<std::string_view> record_keys(std::type_identity<HeadView>);
std::vector<std::string_view> record_keys(std::type_identity<Dashboard>);

// The dashboard command once it has its data directory: the link through
// ensure_link with `reconnect`, each request under `limits`, the head checks on
// `checks`.
asio::awaitable<Dashboard> gather_dashboard(const DataDir& dir, Link& link,
                                            const Reconnect& reconnect, korvend::RequestLimits limits,
                                            CheckPool checks);

}  // namespace app
