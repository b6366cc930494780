// One UDP socket and the QUIC connections that use it. Incoming datagrams are
// routed to a connection by their destination connection id; a datagram for no
// known id goes to the acceptor, if any (the test server's). Everything but
// open() runs on the endpoint's strand, which is also every connection's strand.
// The socket closes when the last holder of a pointer returned by open() lets go.
//
// Datagrams come in batches (recvmmsg, and coalesced by the kernel with UDP GRO
// where it has it); each connection that got some is settled once per batch.
// Runs of equal-size datagrams go out in one call (UDP GSO, else sendmmsg).
#pragma once

#include <asio.hpp>
#include <sys/socket.h>

#include <functional>
#include <map>
#include <memory>
#include <span>
#include <vector>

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

  // Strand only. `datagrams` holds datagrams of `segment` bytes each, back to
  // back; the last may be shorter. A datagram that cannot go now is lost like
  // any other; QUIC sends it again.
  void send(const asio::ip::udp::endpoint& to, std::span<const std::uint8_t> datagrams, std::size_t segment);
  void send(const asio::ip::udp::endpoint& to, std::span<const std::uint8_t> datagram) {
    send(to, datagram, datagram.size());
  }
  void add_route(const protocol::Bytes& cid, std::weak_ptr<QuicConnection> connection);
  void remove_route(const protocol::Bytes& cid);
  void set_acceptor(Acceptor acceptor) { acceptor_ = std::move(acceptor); }
  void stop();

  // Length of every connection id this program makes.
  static constexpr std::size_t kCidLength = 16;
  // Most datagrams handed to the kernel in one send.
  static constexpr std::size_t kMaxSendBatch = 64;

 private:
  void wait_readable();
  // Reads what has come, routes it and settles the connections that got some.
  void drain();
  void route(std::span<const std::uint8_t> datagram, const asio::ip::udp::endpoint& from);
  void send_each(const asio::ip::udp::endpoint& to, std::span<const std::uint8_t> datagrams, std::size_t segment);

  Strand strand_;
  asio::ip::udp::socket socket_;
  asio::ip::udp::endpoint local_;
  std::map<protocol::Bytes, std::weak_ptr<QuicConnection>> routes_;
  Acceptor acceptor_;

  bool gso_ = true;   // cleared once the kernel refuses a segmented send
  bool gro_ = false;  // the socket takes coalesced datagrams
  // Receive slots for one recvmmsg, made once.
  std::vector<std::uint8_t> rx_;
  std::vector<mmsghdr> rx_msgs_;
  std::vector<iovec> rx_iov_;
  std::vector<sockaddr_storage> rx_from_;
  std::vector<std::uint8_t> rx_control_;
  // Connections that got datagrams in the current batch.
  std::vector<std::shared_ptr<QuicConnection>> touched_;
};

}  // namespace korvend
