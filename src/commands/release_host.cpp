// release_host: the owner's signed, time-stamped release of a contained host's
// address; success is the Core's ack.
#include <utility>

#include "protocol/crypto/owner_signature.h"
#include "protocol/wire/request.h"
#include "src/commands/send_request.h"
#include "src/commands/commands.h"
#include "src/commands/core_session.h"
#include "src/commands/owner_order.h"
#include "src/commands/time_stamp.h"

namespace app {

asio::awaitable<CommandResult> release_host(App app, Link& link, std::string host) {
  protocol::Result<CoreSession> core = co_await reach_core(app, link);
  if (!core) co_return core.failure();

  // A clock before 1970 gives 0, and the order still goes out.
  const std::uint64_t timestamp_ms = time_stamp_ms(app).value_or(0);
  protocol::Result<std::string> signature =
      sign_owner_order(core->dir, protocol::release_payload(host, timestamp_ms));
  if (!signature) co_return signature.failure();
  protocol::Request request{protocol::ReleaseRequest{std::move(host), timestamp_ms, std::move(*signature)}};
  co_return null_on_ack(co_await send_request(core->connection, std::move(request)));
}

}  // namespace app
