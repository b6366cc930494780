// approve_host: the owner's signed approval of a host. All local work, the
// signature included, is done before the link is reached for, so a missing
// pairing, a bad id or a clock before 1970 fails without any connection.
#include <utility>

#include "protocol/bytes.h"
#include "protocol/crypto/owner_signature.h"
#include "protocol/wire/request.h"
#include "src/commands/send_request.h"
#include "src/commands/commands.h"
#include "src/commands/core_session.h"
#include "src/commands/owner_order.h"
#include "src/commands/time_stamp.h"
#include "src/failure_texts.h"
#include "src/state/core_id.h"
#include "src/state/data_dir.h"
#include "src/state/pinned.h"
#include "src/state/remembered.h"

namespace app {

asio::awaitable<CommandResult> approve_host(App app, Link& link, std::string host, std::string hwid) {
  protocol::Result<DataDir> dir = data_dir(app.identifier);
  if (!dir) co_return dir.failure();
  if (!load_pinned(*dir)) co_return protocol::fail(std::string(kNotPaired));
  std::optional<Remembered> remembered = load_remembered(*dir);
  if (!remembered) co_return protocol::fail(std::string(kNotPaired));
  protocol::Result<protocol::Ed25519Key> core_id = parse_core_id(remembered->id);
  if (!core_id) co_return core_id.failure();
  protocol::Result<protocol::Ed25519Key> host_id = parse_core_id(host);
  if (!host_id) co_return host_id.failure();
  std::optional<std::uint64_t> timestamp_ms = time_stamp_ms(app);
  if (!timestamp_ms) co_return protocol::fail(std::string(kClockBefore1970));

  protocol::Result<std::string> signature =
      sign_owner_order(*dir, protocol::approve_host_payload(*core_id, *host_id, hwid, *timestamp_ms));
  if (!signature) co_return signature.failure();
  // The Core id goes out in lower case whatever case core.json keeps; the host
  // id goes out as the page gave it.
  protocol::Approval approval{protocol::to_hex(*core_id), std::move(host), std::move(hwid), *timestamp_ms,
                              std::move(*signature)};

  protocol::Result<korvend::Connection> connection = co_await link_for(app, *dir, link);
  if (!connection) co_return connection.failure();
  protocol::Request request{protocol::ApproveHostRequest{std::move(approval)}};
  co_return null_on_ack(co_await send_request(*connection, std::move(request)));
}

}  // namespace app
