// open_record: asks for the Core's whole record up to its latest signed head with
// owner-signed orders, in ranges that each fit in one frame, checks that head's
// signatures against the pinned keys and the events by their hash chain against
// it, and opens each payload with the epoch key. An unverified record and payloads
// that do not open are results, not failures.
#include <algorithm>
#include <utility>

#include "protocol/crypto/owner_signature.h"
#include "protocol/crypto/record_chain.h"
#include "protocol/wire/request.h"
#include "src/commands/send_request.h"
#include "src/commands/check_pool.h"
#include "src/commands/commands.h"
#include "src/commands/core_session.h"
#include "src/commands/head_checks.h"
#include "src/failure_texts.h"
#include "src/commands/latest_heads.h"
#include "src/commands/owner_order.h"
#include "src/commands/record_view.h"
#include "src/commands/time_stamp.h"
#include "src/state/key_file.h"
#include "src/state/data_dir.h"
#include "src/state/pinned.h"

namespace app {
namespace {

// The Core's heads as it lists them. When the whole list does not fit in one frame,
// those above the newest seq but one, that seq taken from the Core's status.
asio::awaitable<protocol::Result<std::vector<protocol::SignedHead>>> latest_listed(korvend::Connection connection,
                                                                                    korvend::RequestLimits limits) {
  auto listed = expect_reply<protocol::HeadsReply>(
      co_await send_request(connection, protocol::Request{protocol::HeadsRequest{std::nullopt}}, limits));
  if (!too_large(listed)) {
    if (!listed) co_return listed.failure();
    co_return std::move(listed->heads);
  }
  auto status = expect_reply<protocol::StatusReply>(
      co_await send_request(connection, protocol::Request{protocol::StatusRequest{}}, limits));
  if (!status) co_return status.failure();
  const std::optional<std::uint64_t> top = last_signed_seq(status->status);
  if (!top) co_return listed.failure();
  co_return co_await latest_heads(connection, *top, 1, limits);
}

// The record's length as the Core's status gives it ("events"), asked after its
// heads, so that a head listed before lies within it; none when the status does
// not say.
asio::awaitable<protocol::Result<std::optional<std::uint64_t>>> record_length(korvend::Connection connection,
                                                                               korvend::RequestLimits limits) {
  auto status = expect_reply<protocol::StatusReply>(
      co_await send_request(connection, protocol::Request{protocol::StatusRequest{}}, limits));
  if (!status) co_return status.failure();
  const protocol::Json* length = status->status.find("events");
  const auto* n = length != nullptr ? std::get_if<std::uint64_t>(&length->value) : nullptr;
  co_return n != nullptr ? std::optional<std::uint64_t>(*n) : std::nullopt;
}

// What an event costs to keep beside its payload text.
constexpr std::uint64_t kEventOverhead = 64;

// The events from seq 0 to `to`, one signed order per range, in the Core's order. A
// range whose reply is too large for one frame is halved, and the ranges after it
// keep the size that fitted. Each reply counts only for the seqs its range asked,
// the last one also for those the Core sends past `to`. A range whose reply holds
// none of its seqs ends the reading: the chain cannot cross that hole. Past the
// orders or the bytes of `reading`, the command fails.
asio::awaitable<protocol::Result<std::vector<protocol::RecordEvent>>> record_events(
    const DataDir& dir, korvend::Connection connection, std::uint64_t to, std::uint64_t timestamp_ms,
    korvend::RequestLimits limits, RecordLimits reading) {
  std::vector<protocol::RecordEvent> events;
  std::uint64_t from = 0;
  std::uint64_t width = to;  // a range holds width + 1 seqs
  std::uint64_t orders = 0;
  std::uint64_t kept = 0;
  for (;;) {
    if (++orders > reading.orders) co_return protocol::fail(std::string(kRecordPastLimits));
    const std::uint64_t last = to - from <= width ? to : from + width;
    protocol::Result<std::string> signature =
        sign_owner_order(dir, protocol::open_record_payload(from, last, timestamp_ms));
    if (!signature) co_return signature.failure();
    protocol::Request order{protocol::OpenRecordRequest{from, last, timestamp_ms, std::move(*signature)}};
    auto record = expect_reply<protocol::RecordReply>(co_await send_request(connection, std::move(order), limits));
    if (too_large(record) && last > from) {
      width = (last - from + 1) / 2 - 1;
      continue;
    }
    if (!record) co_return record.failure();
    bool progressed = false;
    for (protocol::RecordEvent& event : record->events) {
      if (event.seq < from || (event.seq > last && last != to)) continue;
      progressed = progressed || event.seq <= last;
      kept += event.payload.size() + kEventOverhead;
      if (kept > reading.bytes) co_return protocol::fail(std::string(kRecordPastLimits));
      events.push_back(std::move(event));
    }
    if (last == to || !progressed) co_return events;
    from = last + 1;
  }
}

}  // namespace

asio::awaitable<CommandResult> open_record(App app, Link& link) { return read_whole_record(app, link, {}); }

asio::awaitable<CommandResult> read_whole_record(App app, Link& link, korvend::RequestLimits limits,
                                                 RecordLimits reading) {
  protocol::Result<CoreSession> core = co_await reach_core(app, link);
  if (!core) co_return core.failure();

  auto heads = co_await latest_listed(core->connection, limits);
  if (!heads) co_return heads.failure();
  // The last head as the Core listed it, not the one with the highest seq.
  if (heads->empty()) co_return protocol::fail(std::string(kNoHeads));
  const protocol::SignedHead target = std::move(heads->back());
  auto length = co_await record_length(core->connection, limits);
  if (!length) co_return length.failure();

  RecordView view;
  // Nothing is verified under a head whose signatures do not verify.
  const std::vector<protocol::SignedHead> checked{target};
  std::vector<bool> verdict = co_await head_verdicts(checked, load_pinned(core->dir), check_pool(app));
  view.head_valid = verdict.front();

  // The ranges end at the target head, and never past the record the status gives.
  std::optional<std::uint64_t> to = target.seq;
  if (*length) to = **length == 0 ? std::nullopt : std::optional(std::min(target.seq, **length - 1));
  std::vector<protocol::RecordEvent> events;
  if (to) {
    // A clock before 1970 gives 0, and the orders still go out.
    const std::uint64_t timestamp_ms = time_stamp_ms(app).value_or(0);
    auto read = co_await record_events(core->dir, core->connection, *to, timestamp_ms, limits, reading);
    if (!read) co_return read.failure();
    events = std::move(*read);
  }

  auto chain = record_chain_input(events);
  if (!chain) co_return chain.failure();
  const bool matched =
      std::holds_alternative<protocol::Matched>(protocol::verify_record_chain(*chain, target.seq, target.head));
  view.verified = matched && view.head_valid;
  // A matched chain runs from seq 0 without a gap: the head covers the first seq + 1 events.
  if (view.verified) view.covered = target.seq + 1;

  protocol::Result<protocol::Secret<32>> epoch_key = load_or_create_key(core->dir, kEpochKeyFile);
  if (!epoch_key) co_return epoch_key.failure();
  // Each payload opens on its own, so the openings are spread over the check pool.
  view.events.resize(events.size());
  co_await for_each_check(check_pool(app), view.events.size(), [&](std::size_t i) {
    view.events[i] = record_event_view(events[i], *epoch_key);
  });
  co_return record_view_to_json(view);
}

}  // namespace app
