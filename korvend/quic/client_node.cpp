#include "korvend/quic/client_node.h"

#include "korvend/quic/event_loop.h"

namespace korvend {

protocol::Result<ClientNode> make_client_node(DeviceIdentity identity) {
  asio::error_code ec;
  const auto any = asio::ip::make_address("0.0.0.0", ec);
  auto loop = std::make_unique<EventLoop>();
  // The socket's first wait is the loop's work from the start.
  auto endpoint = UdpEndpoint::open(loop->executor(), asio::ip::udp::endpoint(any, 0));
  if (!endpoint) return endpoint.failure();
  EventLoop::start(std::move(loop));
  return ClientNode{std::move(identity), std::move(*endpoint)};
}

}  // namespace korvend
