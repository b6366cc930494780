#include "korvend/quic/udp_endpoint.h"

#include <ngtcp2/ngtcp2.h>

#include "korvend/quic/quic_connection.h"

namespace korvend {
namespace {

// Stops the endpoint when the last outside holder goes; the receive loop keeps
// the endpoint itself alive until the socket has closed.
struct StopOnRelease {
  explicit StopOnRelease(std::shared_ptr<UdpEndpoint> e) : endpoint(std::move(e)) {}
  StopOnRelease(const StopOnRelease&) = delete;
  std::shared_ptr<UdpEndpoint> endpoint;
  ~StopOnRelease() {
    auto ep = endpoint;
    asio::dispatch(ep->strand(), [ep] { ep->stop(); });
  }
};

}  // namespace

UdpEndpoint::UdpEndpoint(asio::any_io_executor executor)
    : strand_(asio::make_strand(executor)), socket_(strand_) {}

UdpEndpoint::~UdpEndpoint() = default;

protocol::Result<std::shared_ptr<UdpEndpoint>> UdpEndpoint::open(asio::any_io_executor executor,
                                                                  const asio::ip::udp::endpoint& bind_to) {
  auto ep = std::make_shared<UdpEndpoint>(executor);
  asio::error_code ec;
  ep->socket_.open(bind_to.protocol(), ec);
  if (!ec) ep->socket_.bind(bind_to, ec);
  if (!ec) ep->local_ = ep->socket_.local_endpoint(ec);
  if (ec) return protocol::fail(ec.message());
  asio::co_spawn(ep->strand_, receive_loop(ep), asio::detached);
  auto keeper = std::make_shared<StopOnRelease>(ep);
  return std::shared_ptr<UdpEndpoint>(keeper, ep.get());
}

void UdpEndpoint::send(const asio::ip::udp::endpoint& to, std::span<const std::uint8_t> datagram) {
  asio::error_code ec;
  // A datagram that cannot go now is lost like any other; QUIC sends it again.
  socket_.send_to(asio::buffer(datagram.data(), datagram.size()), to, 0, ec);
}

void UdpEndpoint::add_route(const protocol::Bytes& cid, std::weak_ptr<QuicConnection> connection) {
  routes_[cid] = std::move(connection);
}

void UdpEndpoint::remove_route(const protocol::Bytes& cid) { routes_.erase(cid); }

void UdpEndpoint::stop() {
  asio::error_code ec;
  socket_.close(ec);
  acceptor_ = nullptr;
}

asio::awaitable<void> UdpEndpoint::receive_loop(std::shared_ptr<UdpEndpoint> self) {
  std::vector<std::uint8_t> buffer(65536);
  for (;;) {
    asio::ip::udp::endpoint from;
    asio::error_code ec;
    std::size_t n = co_await self->socket_.async_receive_from(asio::buffer(buffer), from,
                                                              asio::redirect_error(asio::use_awaitable, ec));
    if (ec == asio::error::operation_aborted || !self->socket_.is_open()) break;
    if (ec) continue;  // e.g. an ICMP error reported on the socket
    self->route(std::span(buffer.data(), n), from);
  }
}

void UdpEndpoint::route(std::span<const std::uint8_t> datagram, const asio::ip::udp::endpoint& from) {
  ngtcp2_version_cid vc;
  int rv = ngtcp2_pkt_decode_version_cid(&vc, datagram.data(), datagram.size(), kCidLength);
  if (rv != 0 && rv != NGTCP2_ERR_VERSION_NEGOTIATION) return;
  protocol::Bytes dcid(vc.dcid, vc.dcid + vc.dcidlen);
  if (auto it = routes_.find(dcid); it != routes_.end()) {
    if (auto conn = it->second.lock()) {
      conn->on_datagram(datagram, from);
      return;
    }
    routes_.erase(it);
  }
  if (acceptor_) acceptor_(datagram, from);
}

}  // namespace korvend
