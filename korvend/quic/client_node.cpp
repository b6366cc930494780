#include "korvend/quic/client_node.h"

namespace korvend {

protocol::Result<ClientNode> make_client_node(DeviceIdentity identity, asio::any_io_executor executor) {
  asio::error_code ec;
  const auto any = asio::ip::make_address("0.0.0.0", ec);
  auto endpoint = UdpEndpoint::open(std::move(executor), asio::ip::udp::endpoint(any, 0));
  if (!endpoint) return endpoint.failure();
  return ClientNode{std::move(identity), std::move(*endpoint)};
}

}  // namespace korvend
