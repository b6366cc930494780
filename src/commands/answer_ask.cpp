// answer_ask: the owner's signed answer to one pending ask; success is the
// Core's ack.
#include <utility>

#include "protocol/crypto/owner_signature.h"
#include "protocol/wire/request.h"
#include "src/commands/send_request.h"
#include "src/commands/commands.h"
#include "src/commands/core_session.h"
#include "src/commands/owner_order.h"

namespace app {

asio::awaitable<CommandResult> answer_ask(App app, Link& link, std::string id, bool allow) {
  protocol::Result<CoreSession> core = co_await reach_core(app, link);
  if (!core) co_return core.failure();

  // The payload is built from `id` here, before the request below moves it away; swapping the two
  // steps would sign an emptied id. Signing also needs the session's directory, so unlike in
  // approve_host a link that cannot be reached fails first.
  protocol::Result<std::string> signature = sign_owner_order(core->dir, protocol::answer_payload(id, allow));
  if (!signature) co_return signature.failure();
  protocol::Request request{protocol::AnswerRequest{std::move(id), allow, std::move(*signature)}};
  co_return null_on_ack(co_await send_request(core->connection, std::move(request)));
}

}  // namespace app
