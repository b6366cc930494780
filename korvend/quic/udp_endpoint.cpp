/*
 * Moves datagrams between one UDP socket and the connections that share its strand. A readable
 * socket leads through drain and read_batches to route, which picks the connection by destination
 * id or falls back to the acceptor. Reading happens inside a turn: callbacks, connections to
 * settle and resumes gather in shared queues, and end_turn works them off. Sending tries one
 * segmented call and falls back to send_each. Outside holders keep the pointer from open, and
 * dropping the last one closes the socket and so ends the receive loop.
 */
#include "korvend/quic/udp_endpoint.h"

#include <netinet/in.h>
#include <netinet/udp.h>
#include <ngtcp2/ngtcp2.h>

#include <cerrno>
#include <algorithm>
#include <cstring>

#include "korvend/quic/quic_connection.h"

namespace korvend {
namespace {

constexpr std::size_t kRxSlots = 16;
constexpr std::size_t kRxSlotSize = 65536;  // one datagram, or a run of them coalesced by GRO
// Room for one int per slot, the segment size that gro_segment looks for.
constexpr std::size_t kRxControl = CMSG_SPACE(sizeof(int));
// 4 MiB, four times the default connection window in TransportConfig; the kernel may grant less.
constexpr int kSocketBuffer = 4 << 20;  // room for a whole flow-control window of datagrams

// Stops the endpoint when the last outside holder goes; the pending receive
// keeps the endpoint itself alive until the socket has closed.
struct StopOnRelease {
  explicit StopOnRelease(std::shared_ptr<UdpEndpoint> e) : endpoint(std::move(e)) {}
  // A copy's destructor would stop the endpoint while others still hold it.
  StopOnRelease(const StopOnRelease&) = delete;
  std::shared_ptr<UdpEndpoint> endpoint;
  ~StopOnRelease() {
    // The lambda takes its own reference, since this object is gone by the time a queued stop
    // runs. On the strand's thread dispatch may run it at once.
    auto ep = endpoint;
    asio::dispatch(ep->strand(), [ep] { ep->stop(); });
  }
};

// The segment size the kernel reports for a coalesced datagram, or 0.
std::size_t gro_segment(msghdr& hdr) {
  for (cmsghdr* c = CMSG_FIRSTHDR(&hdr); c; c = CMSG_NXTHDR(&hdr, c)) {
    if (c->cmsg_level == SOL_UDP && c->cmsg_type == UDP_GRO) {
      int size = 0;
      // Copied bytewise, because control data need not be aligned for an int.
      std::memcpy(&size, CMSG_DATA(c), sizeof size);
      return size > 0 ? static_cast<std::size_t>(size) : 0;
    }
  }
  return 0;
}

}  // namespace

UdpEndpoint::UdpEndpoint(Strand strand) : strand_(std::move(strand)), socket_(strand_) {}

UdpEndpoint::~UdpEndpoint() = default;

protocol::Result<std::shared_ptr<UdpEndpoint>> UdpEndpoint::open(Strand strand,
                                                                  const asio::ip::udp::endpoint& bind_to) {
  auto ep = std::make_shared<UdpEndpoint>(std::move(strand));
  asio::error_code ec;
  ep->socket_.open(bind_to.protocol(), ec);
  if (!ec) ep->socket_.bind(bind_to, ec);
  // Read back after the bind, so that binding to port 0 yields the port the system chose.
  if (!ec) ep->local_ = ep->socket_.local_endpoint(ec);
  if (ec) return protocol::fail(ec.message());
  // Best effort: a socket without these still works, one datagram at a time.
  const int fd = ep->socket_.native_handle();
  ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &kSocketBuffer, sizeof kSocketBuffer);
  ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &kSocketBuffer, sizeof kSocketBuffer);
  const int on = 1;
  ep->gro_ = ::setsockopt(fd, SOL_UDP, UDP_GRO, &on, sizeof on) == 0;

  // 16 slots of 64 KiB make 1 MiB. The buffers must have their full size before the first wait,
  // because read_batches indexes them without checking.
  ep->rx_.resize(kRxSlots * kRxSlotSize);
  ep->rx_msgs_.resize(kRxSlots);
  ep->rx_iov_.resize(kRxSlots);
  ep->rx_from_.resize(kRxSlots);
  ep->rx_control_.resize(kRxSlots * kRxControl);
  ep->wait_readable();
  auto keeper = std::make_shared<StopOnRelease>(ep);
  // Points to the endpoint but counts holders of the keeper. References from shared_from_this use
  // the endpoint's own count, so the pending receive does not hold off the stop.
  return std::shared_ptr<UdpEndpoint>(keeper, ep.get());
}

void UdpEndpoint::send(const asio::ip::udp::endpoint& to, std::span<const std::uint8_t> datagrams,
                       std::size_t segment) {
  if (datagrams.empty()) return;
  // Zero or an oversized segment means a single datagram. Otherwise 3000 bytes with a segment of
  // 1200 stand for datagrams of 1200, 1200 and 600 bytes.
  if (segment == 0 || segment >= datagrams.size()) segment = datagrams.size();
  if (segment == datagrams.size() || !gso_) return send_each(to, datagrams, segment);

  iovec iov{const_cast<std::uint8_t*>(datagrams.data()), datagrams.size()};
  alignas(cmsghdr) std::uint8_t control[CMSG_SPACE(sizeof(std::uint16_t))] = {};
  msghdr hdr{};
  hdr.msg_name = const_cast<sockaddr*>(to.data());
  hdr.msg_namelen = static_cast<socklen_t>(to.size());
  hdr.msg_iov = &iov;
  hdr.msg_iovlen = 1;
  hdr.msg_control = control;
  // Must be set before CMSG_FIRSTHDR, which returns null when the control length has no room for a
  // header.
  hdr.msg_controllen = sizeof control;
  cmsghdr* c = CMSG_FIRSTHDR(&hdr);
  c->cmsg_level = SOL_UDP;
  c->cmsg_type = UDP_SEGMENT;
  c->cmsg_len = CMSG_LEN(sizeof(std::uint16_t));
  const auto size = static_cast<std::uint16_t>(segment);
  std::memcpy(CMSG_DATA(c), &size, sizeof size);
  if (::sendmsg(socket_.native_handle(), &hdr, 0) >= 0) return;
  // No segmentation offload on this path (or kernel): one datagram each from now on.
  if (errno == EIO || errno == EINVAL || errno == EOPNOTSUPP || errno == ENOPROTOOPT) {
    // The whole run goes again, one datagram each. Other errors, such as a full socket buffer,
    // drop the run and leave gso_ set.
    gso_ = false;
    send_each(to, datagrams, segment);
  }
}

void UdpEndpoint::send_each(const asio::ip::udp::endpoint& to, std::span<const std::uint8_t> datagrams,
                            std::size_t segment) {
  mmsghdr msgs[kMaxSendBatch];
  iovec iov[kMaxSendBatch];
  std::size_t count = 0;
  auto go = [&] {
    std::size_t sent = 0;
    // sendmmsg may take only part of the batch, and reports an error only when the first message
    // fails. With 5 queued and 2 taken, the next call starts at index 2; if that one is refused,
    // sending goes on at index 3.
    while (sent < count) {
      int n = ::sendmmsg(socket_.native_handle(), msgs + sent, static_cast<unsigned>(count - sent), 0);
      if (n <= 0) {
        if (n < 0 && errno == EINTR) continue;
        ++sent;  // skip the datagram the kernel refused
        continue;
      }
      sent += static_cast<std::size_t>(n);
    }
    count = 0;
  };
  for (std::size_t off = 0; off < datagrams.size(); off += segment) {
    iov[count] = {const_cast<std::uint8_t*>(datagrams.data()) + off, std::min(segment, datagrams.size() - off)};
    msgs[count] = {};
    msgs[count].msg_hdr.msg_name = const_cast<sockaddr*>(to.data());
    msgs[count].msg_hdr.msg_namelen = static_cast<socklen_t>(to.size());
    msgs[count].msg_hdr.msg_iov = &iov[count];
    msgs[count].msg_hdr.msg_iovlen = 1;
    if (++count == kMaxSendBatch) go();
  }
  // Sends the remainder; after an exact multiple of kMaxSendBatch the count is 0 and nothing
  // happens.
  go();
}

void UdpEndpoint::add_route(const protocol::Bytes& cid, std::weak_ptr<QuicConnection> connection) {
  // Replaces an earlier route for the same id. Being weak, it does not keep the connection alive;
  // route() drops it once expired.
  routes_[cid] = std::move(connection);
}

void UdpEndpoint::remove_route(const protocol::Bytes& cid) { routes_.erase(cid); }

void UdpEndpoint::stop() {
  asio::error_code ec;
  // Closing cancels the pending wait, whose handler then returns without waiting again and gives
  // up its reference.
  socket_.close(ec);
  acceptor_ = nullptr;
}

void UdpEndpoint::wait_readable() {
  socket_.async_wait(asio::ip::udp::socket::wait_read, [self = shared_from_this()](const asio::error_code& ec) {
    // The is_open check covers a stop that came after the wait completed but before this handler
    // ran.
    if (ec == asio::error::operation_aborted || !self->socket_.is_open()) return;
    // Wait again before draining: a datagram that comes after the drain's last
    // look still wakes us (the reactor's readiness is edge-triggered).
    self->wait_readable();
    self->drain();
  });
}

bool UdpEndpoint::at_turn_end(std::function<void()> work) {
  // False tells the caller that `work` was not taken and is still its own to run.
  if (turn_depth_ == 0) return false;
  turn_work_.push_back(std::move(work));
  return true;
}

bool UdpEndpoint::settle_at_turn_end(std::shared_ptr<QuicConnection> connection) {
  if (turn_depth_ == 0) return false;
  if (std::find(touched_.begin(), touched_.end(), connection) == touched_.end())
    touched_.push_back(std::move(connection));
  return true;
}

void UdpEndpoint::resume_on(const asio::any_io_executor& executor, Continuation resume) {
  if (turn_depth_ == 0) {
    asio::post(executor, std::move(resume));
    return;
  }
  for (auto& [ex, list] : resumes_) {
    if (ex == executor) {
      list.push_back(std::move(resume));
      return;
    }
  }
  resumes_.emplace_back(executor, std::vector<Continuation>{}).second.push_back(std::move(resume));
}

// Wakes first, then one settle per connection: the requests the woken
// coroutines send go out together with the acknowledgements. The callers
// answered in the turn go back to their executors last.
void UdpEndpoint::end_turn() {
  std::vector<std::function<void()>> work;
  std::vector<std::shared_ptr<QuicConnection>> touched;
  // Both kinds of work can queue more of either, so this goes on until both lists are empty.
  // Pending settles are taken before callbacks on each pass.
  while (!turn_work_.empty() || !touched_.empty()) {
    if (!touched_.empty()) {
      // Swapped out first, because settle() may add to touched_ and would otherwise change the
      // vector being walked. A connection touched again meanwhile is queued for another settle.
      touched.swap(touched_);
      for (auto& c : touched) c->settle();
      touched.clear();
      continue;
    }
    work.swap(turn_work_);
    for (auto& w : work) w();
    work.clear();
  }
  // Keeps the capacity for the next turn.
  turn_work_.swap(work);
  touched_.swap(touched);
  for (auto& [executor, list] : resumes_)
    asio::post(executor, [list = std::move(list)]() mutable {
      for (Continuation& resume : list) resume();
    });
  resumes_.clear();
}

void UdpEndpoint::drain() {
  turn([this] { read_batches(); });
}

void UdpEndpoint::read_batches() {
  // A drain posted earlier can run after stop().
  if (!socket_.is_open()) return;
  const int fd = socket_.native_handle();
  bool exhausted = false;
  // A bounded number of batches per turn, so timers and requests get theirs.
  for (int round = 0; round < 8 && !exhausted; ++round) {
    for (std::size_t i = 0; i < kRxSlots; ++i) {
      rx_iov_[i] = {rx_.data() + i * kRxSlotSize, kRxSlotSize};
      msghdr& h = rx_msgs_[i].msg_hdr;
      // Reset each round: recvmmsg overwrites the name and control lengths and the flags with what
      // it received.
      h = {};
      h.msg_name = &rx_from_[i];
      h.msg_namelen = sizeof(sockaddr_storage);
      h.msg_iov = &rx_iov_[i];
      h.msg_iovlen = 1;
      h.msg_control = rx_control_.data() + i * kRxControl;
      h.msg_controllen = kRxControl;
    }
    int n = ::recvmmsg(fd, rx_msgs_.data(), kRxSlots, MSG_DONTWAIT, nullptr);
    if (n < 0) {
      // Other errors also use up a round, so a repeating one cannot hold the strand.
      exhausted = errno == EAGAIN || errno == EWOULDBLOCK;
      continue;  // otherwise e.g. an ICMP error reported on the socket
    }
    for (int i = 0; i < n; ++i) {
      msghdr& h = rx_msgs_[i].msg_hdr;
      if (h.msg_flags & MSG_TRUNC) continue;  // larger than any datagram a Core sends
      asio::ip::udp::endpoint from;
      if (h.msg_namelen > from.capacity()) continue;
      std::memcpy(from.data(), &rx_from_[i], h.msg_namelen);
      from.resize(h.msg_namelen);
      const std::size_t len = rx_msgs_[i].msg_len;
      const std::uint8_t* data = rx_.data() + static_cast<std::size_t>(i) * kRxSlotSize;
      std::size_t segment = gro_ ? gro_segment(h) : 0;
      // A message that was not coalesced is one segment. An empty one has len 0, so the loop below
      // does not run.
      if (segment == 0) segment = len;
      for (std::size_t off = 0; off < len; off += segment)
        route(std::span(data + off, std::min(segment, len - off)), from);
    }
    // A batch that is not full means the socket had no more to give.
    exhausted = static_cast<std::size_t>(n) < kRxSlots;
  }
  // Data may be left, and edge-triggered readiness need not report it again. Posting lets other
  // handlers run first.
  if (!exhausted) asio::post(strand_, [self = shared_from_this()] { self->drain(); });
}

void UdpEndpoint::route(std::span<const std::uint8_t> datagram, const asio::ip::udp::endpoint& from) {
  ngtcp2_version_cid vc;
  // Short-header packets do not carry their id's length, so it must be given, and ids must all be
  // kCidLength long.
  int rv = ngtcp2_pkt_decode_version_cid(&vc, datagram.data(), datagram.size(), kCidLength);
  // An unsupported version still yields the ids, so such a datagram goes on to a route or the
  // acceptor.
  if (rv != 0 && rv != NGTCP2_ERR_VERSION_NEGOTIATION) return;
  protocol::Bytes dcid(vc.dcid, vc.dcid + vc.dcidlen);
  if (auto it = routes_.find(dcid); it != routes_.end()) {
    // The strong reference keeps the connection alive through receive(). `it` is not used after
    // that call, which could change routes_.
    if (auto conn = it->second.lock()) {
      conn->receive(datagram, from);
      settle_at_turn_end(std::move(conn));
      return;
    }
    // The connection is gone, so its datagram is treated like one for an unknown id.
    routes_.erase(it);
  }
  if (acceptor_) acceptor_(datagram, from);
}

}  // namespace korvend
