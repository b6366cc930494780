// One UDP socket and the QUIC connections that use it. Incoming datagrams are
// routed to a connection by their destination connection id; a datagram for no
// known id goes to the acceptor, if any (the test server's). Everything but
// open() runs on the endpoint's strand, which is also every connection's strand.
// The socket closes when the last holder of a pointer returned by open() lets go.
#pragma once

#include <asio.hpp>

#include <functional>
#include <map>
#include <memory>
#include <span>

#include "protocol/bytes.h"
#include "protocol/result.h"

namespace korvend {

class QuicConnection;

class UdpEndpoint : public std::enable_shared_from_this<UdpEndpoint> {
 public:
  using Strand = asio::strand<asio::any_io_executor>;
  using Acceptor = std::function<void(std::span<const std::uint8_t> datagram, const asio::ip::udp::endpoint& from)>;

  // Binds a new socket. Fails with the socket error's own text.
  static protocol::Result<std::shared_ptr<UdpEndpoint>> open(asio::any_io_executor executor,
                                                             const asio::ip::udp::endpoint& bind_to);

  explicit UdpEndpoint(asio::any_io_executor executor);
  ~UdpEndpoint();

  const Strand& strand() const { return strand_; }
  const asio::ip::udp::endpoint& local() const { return local_; }

  // Strand only.
  void send(const asio::ip::udp::endpoint& to, std::span<const std::uint8_t> datagram);
  void add_route(const protocol::Bytes& cid, std::weak_ptr<QuicConnection> connection);
  void remove_route(const protocol::Bytes& cid);
  void set_acceptor(Acceptor acceptor) { acceptor_ = std::move(acceptor); }
  void stop();

  // Length of every connection id this program makes.
  static constexpr std::size_t kCidLength = 16;

 private:
  static asio::awaitable<void> receive_loop(std::shared_ptr<UdpEndpoint> self);
  void route(std::span<const std::uint8_t> datagram, const asio::ip::udp::endpoint& from);

  Strand strand_;
  asio::ip::udp::socket socket_;
  asio::ip::udp::endpoint local_;
  std::map<protocol::Bytes, std::weak_ptr<QuicConnection>> routes_;
  Acceptor acceptor_;
};

}  // namespace korvend
