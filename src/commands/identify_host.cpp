// identify_host: asks the Core to show its notice on a host's own screen. No
// signature and no owner key: the order changes nothing on the Core.
#include <utility>

#include "protocol/wire/request.h"
#include "src/commands/send_request.h"
#include "src/commands/commands.h"
#include "src/commands/core_session.h"

namespace app {

asio::awaitable<CommandResult> identify_host(App app, Link& link, std::string host) {
  protocol::Result<CoreSession> core = co_await reach_core(app, link);
  if (!core) co_return core.failure();

  protocol::Request request{protocol::IdentifyRequest{std::move(host)}};
  co_return null_on_ack(co_await send_request(core->connection, std::move(request)));
}

}  // namespace app
