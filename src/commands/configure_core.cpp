// configure_core: reads the Core's current configuration (hello), builds the
// next update on it, checks the owner's choices, signs the update and sends it.
// Once the Core confirms, its confirmed name is kept in core.json and returned.
#include <utility>

#include "protocol/crypto/owner_signature.h"
#include "protocol/json/json_writer.h"
#include "protocol/wire/request.h"
#include "src/commands/send_request.h"
#include "src/commands/commands.h"
#include "src/commands/core_session.h"
#include "src/commands/config_proposal.h"
#include "src/commands/link.h"
#include "src/commands/owner_order.h"
#include "src/state/core_id.h"
#include "src/state/remembered.h"

namespace app {

asio::awaitable<CommandResult> configure_core(App app, Link& link, std::string name,
                                              protocol::FirewallConfig firewall,
                                              std::optional<protocol::Thresholds> thresholds) {
  protocol::Result<CoreSession> core = co_await reach_core(app, link);
  if (!core) co_return core.failure();

  auto hello = expect_reply<protocol::HelloReply>(
      co_await send_request(core->connection, protocol::Request{protocol::HelloRequest{}}));
  if (!hello) co_return hello.failure();
  protocol::ConfigUpdate update = next_config_update(name, std::move(firewall), thresholds, hello->config);
  if (protocol::Status checked = check_config_update(update); !checked) co_return checked.failure();

  protocol::Result<std::string> signature = sign_owner_order(core->dir, protocol::configure_payload(update));
  if (!signature) co_return signature.failure();
  protocol::Request request{protocol::ConfigureRequest{std::move(update), std::move(*signature)}};
  auto configured = expect_reply<protocol::ConfiguredReply>(co_await send_request(core->connection, std::move(request)));
  if (!configured) co_return configured.failure();

  const std::string& confirmed = configured->config.name;
  {
    // Under the Link's lock, so that a forget_core meanwhile is not undone, and only
    // while core.json still names the Core that took the configuration.
    LinkGuard held = co_await link.lock();
    std::optional<Remembered> remembered = load_remembered(core->dir);
    protocol::Result<protocol::Ed25519Key> id = remembered ? parse_core_id(remembered->id) : protocol::fail("");
    if (id && *id == korvend::peer_ed25519_key(core->connection)) {
      remembered->name = confirmed;
      // The Core has taken the configuration; a name that cannot be kept locally
      // does not undo that.
      (void)save_remembered(core->dir, *remembered);
    }
  }
  protocol::JsonWriter w;
  w.string(confirmed);
  co_return w.take();
}

}  // namespace app
