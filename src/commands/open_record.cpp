// open_record: asks for the Core's whole record up to its latest signed head with
// an owner-signed order, checks the events by their hash chain against that head
// and opens each payload with the epoch key. An unverified record and payloads
// that do not open are results, not failures.
#include <utility>

#include "protocol/crypto/owner_signature.h"
#include "protocol/crypto/record_chain.h"
#include "protocol/wire/request.h"
#include "src/commands/send_request.h"
#include "src/commands/check_pool.h"
#include "src/commands/commands.h"
#include "src/commands/core_session.h"
#include "src/failure_texts.h"
#include "src/commands/owner_order.h"
#include "src/commands/record_view.h"
#include "src/commands/time_stamp.h"
#include "src/state/key_file.h"
#include "src/state/data_dir.h"

namespace app {

asio::awaitable<CommandResult> open_record(App app, Link& link) {
  protocol::Result<CoreSession> core = co_await reach_core(app, link);
  if (!core) co_return core.failure();

  auto heads = expect_reply<protocol::HeadsReply>(
      co_await send_request(core->connection, protocol::Request{protocol::HeadsRequest{std::nullopt}}));
  if (!heads) co_return heads.failure();
  // The last head as the Core listed it, not the one with the highest seq.
  if (heads->heads.empty()) co_return protocol::fail(std::string(kNoHeads));
  const std::uint64_t target_seq = heads->heads.back().seq;
  const protocol::Digest target_head = heads->heads.back().head;

  // A clock before 1970 gives 0, and the order still goes out.
  const std::uint64_t timestamp_ms = time_stamp_ms(app).value_or(0);
  protocol::Result<std::string> signature =
      sign_owner_order(core->dir, protocol::open_record_payload(0, target_seq, timestamp_ms));
  if (!signature) co_return signature.failure();
  protocol::Request request{protocol::OpenRecordRequest{0, target_seq, timestamp_ms, std::move(*signature)}};
  auto record = expect_reply<protocol::RecordReply>(co_await send_request(core->connection, std::move(request)));
  if (!record) co_return record.failure();

  auto chain = record_chain_input(record->events);
  if (!chain) co_return chain.failure();
  RecordView view;
  view.verified = std::holds_alternative<protocol::Matched>(
      protocol::verify_record_chain(*chain, target_seq, target_head));

  protocol::Result<protocol::Secret<32>> epoch_key = load_or_create_key(core->dir, kEpochKeyFile);
  if (!epoch_key) co_return epoch_key.failure();
  // Each payload opens on its own, so the openings are spread over the check pool.
  view.events.resize(record->events.size());
  co_await for_each_check(check_pool(app), view.events.size(), [&](std::size_t i) {
    view.events[i] = record_event_view(record->events[i], *epoch_key);
  });
  co_return record_view_to_json(view);
}

}  // namespace app
