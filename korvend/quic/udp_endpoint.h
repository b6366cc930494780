// One UDP socket and the QUIC connections that use it. Incoming datagrams are
// routed to a connection by their destination connection id; a datagram for no
// known id goes to the acceptor, if any (the test server's). Everything but
// open() runs on the endpoint's strand, which is also every connection's strand:
// the executor of an io_context that one thread runs (a client node's
// EventLoop, or the test server's own thread).
// The socket closes when the last holder of a pointer returned by open() lets go.
//
// Datagrams come in batches (recvmmsg, and coalesced by the kernel with UDP GRO
// where it has it); each connection that got some is settled once per batch.
// Runs of equal-size datagrams go out in one call (UDP GSO, else sendmmsg).
//
// The work a batch or a timer brings runs to its end in one turn on this
// thread: the coroutines it wakes resume at the turn's end, and what they send
// goes out in the same turn. The callers it answers on another executor (the
// app's pool) go back there together, one posted function per executor and
// turn, so that a batch of replies costs one thread wake-up, not one each.
#pragma once

#include <asio.hpp>
#include <sys/socket.h>

#include <functional>
#include <map>
#include <memory>
#include <span>
#include <vector>

#include "korvend/quic/continuation.h"
#include "protocol/bytes.h"
#include "protocol/result.h"

namespace korvend {

class QuicConnection;

class UdpEndpoint : public std::enable_shared_from_this<UdpEndpoint> {
 public:
  using Strand = asio::io_context::executor_type;
  using Acceptor = std::function<void(std::span<const std::uint8_t> datagram, const asio::ip::udp::endpoint& from)>;

  // Binds a new socket. Fails with the socket error's own text.
  static protocol::Result<std::shared_ptr<UdpEndpoint>> open(Strand strand, const asio::ip::udp::endpoint& bind_to);

  explicit UdpEndpoint(Strand strand);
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

  // Strand only. Runs `body`, then, still on this thread, what it left for the
  // turn's end (and what that leaves in turn) until nothing is left. A turn
  // inside a turn joins the outer one.
  template <class Body>
  void turn(Body&& body) {
    ++turn_depth_;
    body();
    if (turn_depth_ == 1) end_turn();
    --turn_depth_;
  }
  // Strand only. While a turn is open, `work` is left for its end (after what
  // was left before) and true comes back; otherwise nothing is done.
  bool at_turn_end(std::function<void()> work);
  // Strand only. Settles `connection` at the turn's end (once, however often
  // asked); false when no turn is open.
  bool settle_at_turn_end(std::shared_ptr<QuicConnection> connection);
  // Strand only. Runs `resume` on `executor`: after the open turn, in one
  // posted function with every other resume for that executor in the turn
  // (in the order given), or posted alone when no turn is open.
  void resume_on(const asio::any_io_executor& executor, Continuation resume);

  // Length of every connection id this program makes.
  static constexpr std::size_t kCidLength = 16;
  // Most datagrams handed to the kernel in one send.
  static constexpr std::size_t kMaxSendBatch = 64;

 private:
  void wait_readable();
  // Reads what has come and routes it in one turn, which settles the
  // connections that got some.
  void drain();
  void read_batches();
  void route(std::span<const std::uint8_t> datagram, const asio::ip::udp::endpoint& from);
  void send_each(const asio::ip::udp::endpoint& to, std::span<const std::uint8_t> datagrams, std::size_t segment);
  void end_turn();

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
  // The open turn: its depth, what it left for its end, and the connections
  // to settle then (those that got datagrams or have something to send).
  int turn_depth_ = 0;
  std::vector<std::function<void()>> turn_work_;
  std::vector<std::shared_ptr<QuicConnection>> touched_;
  // The turn's resumes, by executor, posted when it ends.
  std::vector<std::pair<asio::any_io_executor, std::vector<Continuation>>> resumes_;
};

}  // namespace korvend
