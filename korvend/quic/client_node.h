// ClientNode: the device identity and a client-only QUIC endpoint on its own
// new UDP socket (IPv4, 0.0.0.0, a port the system picks), driven by an
// EventLoop of its own. One node per connection sequence, never shared or
// cached; connections opened from it go on working after the node is
// released, and the loop's thread ends once they and the node are gone.
// Movable; use from one task.
#pragma once

#include <asio.hpp>

#include <memory>

#include "korvend/quic/identity.h"
#include "korvend/quic/udp_endpoint.h"
#include "protocol/result.h"

namespace korvend {

struct ClientNode {
  DeviceIdentity identity;
  std::shared_ptr<UdpEndpoint> endpoint;
};

// Fails with the socket error's own text.
protocol::Result<ClientNode> make_client_node(DeviceIdentity identity);

}  // namespace korvend
