// probe_core: asks the Core at an address the owner typed who it is. Connects
// without a pin, sends a hello, and closes the probe with code 0 and reason
// "probe"; after a failed or unexpected reply the connection is only released.
// A Core that says it is paired is asked for its status as well, which it gives
// only to the device it is paired with: that tells this device's pairing, which
// may be made again after a forget, from another's.
#include "korvend/quic/connection.h"
#include "korvend/quic/fingerprint.h"
#include "korvend/quic/frame.h"
#include "protocol/wire/response.h"
#include "src/commands/send_request.h"
#include "src/commands/commands.h"
#include "src/commands/discovered.h"
#include "src/state/core_address.h"
#include "src/state/data_dir.h"
#include "src/state/device_key.h"

namespace app {

asio::awaitable<CommandResult> probe_core(App app, std::string address) {
  protocol::Result<DataDir> dir = data_dir(app.identifier);
  if (!dir) co_return dir.failure();
  protocol::Result<asio::ip::udp::endpoint> target = parse_core_address(address);
  if (!target) co_return target.failure();

  protocol::Result<korvend::Connected> connected = protocol::fail("");
  {
    protocol::Result<korvend::ClientNode> node = device_identity(*dir);
    if (!node) co_return node.failure();
    connected = co_await korvend::connect(*node, *target, std::nullopt);
  }  // the node goes; the connection keeps working without it
  if (!connected) co_return connected.failure();
  const korvend::Connection connection = std::move(connected->connection);

  const protocol::Request hello_request{protocol::HelloRequest{}};
  protocol::Result<protocol::HelloReply> hello =
      expect_reply<protocol::HelloReply>(co_await send_request(connection, hello_request));
  if (!hello) co_return hello.failure();
  std::string state = "unpaired";
  if (hello->paired) {
    protocol::Result<protocol::Response> status =
        co_await korvend::request(connection, protocol::Request{protocol::StatusRequest{}});
    if (!status) co_return status.failure();
    if (std::holds_alternative<protocol::StatusReply>(status->kind))
      state = std::string(kPairedHere);
    else if (std::holds_alternative<protocol::ErrorReply>(status->kind))
      state = "active";
    else
      co_return protocol::fail(std::string(kUnexpectedAnswer) + protocol::response_debug_text(*status));
  }
  korvend::close_connection(connection, 0, "probe");

  Discovered core;
  core.id = protocol::to_hex(connected->core_key);
  core.fingerprint = korvend::key_fingerprint(connected->core_key);
  core.name = hello->config ? hello->config->name : "ZELK Core";
  core.state = std::move(state);
  core.address = korvend::address_text(*target);
  co_return discovered_to_json(core);
}

}  // namespace app
