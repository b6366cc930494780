/*
 * Asks multicast DNS questions and hands resolved services to a channel, on a thread of its own.
 * create opens and binds the socket and joins the group, browse starts the thread, and shutdown
 * stops and joins it before the descriptors are closed. The thread alternates between sending the
 * questions that the ServiceCache finds due and feeding accepted answers into that cache. The
 * cache lives on the thread's stack, so the channel, the stop flag and the wake event are what
 * connect the two sides.
 */
#include "korvend/discovery/mdns_browser.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <system_error>

#include "korvend/discovery/service_cache.h"

namespace korvend {
namespace {

using protocol::fail;

constexpr std::uint16_t kMdnsPort = 5353;
constexpr const char* kMdnsGroup = "224.0.0.251";
// With 28 bytes of IPv4 and UDP headers, such a query stays below Ethernet's usual 1500 bytes.
constexpr std::size_t kMaxQueryBytes = 1200;
constexpr std::size_t kEventCapacity = 1024;
// After this many datagrams the loop goes back to the due questions, so steady traffic cannot hold
// them up.
constexpr int kMaxDatagramsPerWake = 64;
// The longest wait in poll, and so about how late a due question can be noticed on a quiet
// network.
constexpr int kTickMs = 100;

std::string os_error(const char* what) {
  return std::string("mdns: ") + what + ": " + std::strerror(errno);
}

in_addr group_address() {
  in_addr a{};
  inet_pton(AF_INET, kMdnsGroup, &a);
  return a;
}

}  // namespace

protocol::Result<std::unique_ptr<MdnsBrowser>> MdnsBrowser::create() {
  int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return fail(os_error("cannot open a socket"));
  auto close_fd = [&] { close(fd); };
  int one = 1;
  // Both options must be set before bind; they let this socket share port 5353 with another mDNS
  // program that sets them too.
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  setsockopt(fd, SOL_SOCKET, SO_REUSEPORT, &one, sizeof one);
  sockaddr_in local{};
  local.sin_family = AF_INET;
  local.sin_port = htons(kMdnsPort);
  local.sin_addr.s_addr = htonl(INADDR_ANY);
  if (bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
    // The text is made before the socket is closed, because close may overwrite errno.
    std::string text = os_error("cannot listen on port 5353");
    close_fd();
    return fail(text);
  }
  int ttl = 255;
  setsockopt(fd, IPPROTO_IP, IP_MULTICAST_TTL, &ttl, sizeof ttl);
  setsockopt(fd, IPPROTO_IP, IP_MULTICAST_LOOP, &one, sizeof one);

  // An interface that refuses the group is left out; with none the browse
  // simply finds nothing.
  std::vector<LocalNet> nets = local_nets();
  std::vector<int> joined;
  for (int index : multicast_interfaces(nets)) {
    ip_mreqn join{};
    join.imr_multiaddr = group_address();
    join.imr_ifindex = index;
    if (setsockopt(fd, IPPROTO_IP, IP_ADD_MEMBERSHIP, &join, sizeof join) == 0) {
      joined.push_back(index);
    }
  }

  // Lets shutdown interrupt the poll at once instead of waiting for the next tick.
  int wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (wake < 0) {
    std::string text = os_error("cannot make an event");
    close_fd();
    return fail(text);
  }
  return std::unique_ptr<MdnsBrowser>(new MdnsBrowser(fd, wake, std::move(joined), std::move(nets)));
}

MdnsBrowser::MdnsBrowser(int socket, int wake, std::vector<int> interfaces,
                         std::vector<LocalNet> nets)
    : socket_(socket), wake_(wake), interfaces_(std::move(interfaces)), nets_(std::move(nets)) {}

MdnsBrowser::~MdnsBrowser() { (void)shutdown(); }

protocol::Result<std::shared_ptr<ServiceChannel>> MdnsBrowser::browse(
    std::string_view service_type, std::string wanted_id, PassedOver passed_over) {
  if (socket_ < 0) return fail("mdns: the browser is shut down");
  // The thread stays joinable after run has returned, until shutdown joins it, so one browser
  // serves one browse.
  if (thread_.joinable()) return fail("mdns: a browse is already running");
  auto channel = std::make_shared<ServiceChannel>(kEventCapacity);
  try {
    thread_ = std::thread(&MdnsBrowser::run, this, name_from_text(service_type), std::move(wanted_id),
                          std::move(passed_over), channel);
  } catch (const std::system_error& e) {
    return fail(std::string("mdns: cannot start the browse: ") + e.what());
  }
  channel_ = channel;
  return channel;
}

protocol::Status MdnsBrowser::shutdown() {
  stop_ = true;
  // Closing first frees a browse thread that waits for room in the channel.
  if (channel_) channel_->close();
  // The join comes before the descriptors are closed, since run still uses them; a closed number
  // could be reused for something else.
  if (thread_.joinable()) {
    std::uint64_t one = 1;
    (void)!write(wake_, &one, sizeof one);
    thread_.join();
  }
  if (socket_ >= 0) close(socket_);
  if (wake_ >= 0) close(wake_);
  // With -1 here and the thread joined, a second call, such as the destructor's after an explicit
  // shutdown, closes nothing twice.
  socket_ = wake_ = -1;
  return protocol::ok_status();
}

void MdnsBrowser::run(DnsName service_type, std::string wanted_id, PassedOver passed_over,
                      std::shared_ptr<ServiceChannel> channel) {
  ServiceCache cache(std::move(service_type), std::move(wanted_id), std::move(passed_over));
  std::vector<std::uint8_t> buffer(kMaxDnsMessage);
  while (!stop_) {
    send_questions(cache.due_questions(ServiceCache::Clock::now()));

    pollfd fds[2] = {{socket_, POLLIN, 0}, {wake_, POLLIN, 0}};
    int ready = poll(fds, 2, kTickMs);
    // An interrupted poll leaves `revents` at the zeros set above, so the loop simply starts
    // another round.
    if (ready < 0 && errno != EINTR) break;
    if (stop_ || (fds[1].revents & POLLIN) != 0) break;
    if ((fds[0].revents & POLLIN) == 0) continue;

    for (int i = 0; i < kMaxDatagramsPerWake && !stop_; ++i) {
      sockaddr_in from{};
      socklen_t from_len = sizeof from;
      // MSG_TRUNC makes the call report the datagram's real length.
      ssize_t n = recvfrom(socket_, buffer.data(), buffer.size(), MSG_TRUNC,
                           reinterpret_cast<sockaddr*>(&from), &from_len);
      // The socket does not block, so an error here usually means that the queue is empty.
      if (n < 0) break;
      if (static_cast<std::size_t>(n) > buffer.size()) continue;
      // Multicast DNS answers come from port 5353 on the local link.
      if (from.sin_family != AF_INET || ntohs(from.sin_port) != kMdnsPort) continue;
      if (!on_local_link(ntohl(from.sin_addr.s_addr), nets_)) continue;
      auto message = read_dns_message({buffer.data(), static_cast<std::size_t>(n)});
      // Other programs' queries arrive on the same group and port, so only successful responses to
      // standard queries go on to the cache.
      if (!message || !message->response || message->opcode != 0 || message->rcode != 0) {
        continue;
      }
      for (ResolvedService& service : cache.absorb(*message, ServiceCache::Clock::now())) {
        // Waits for the reader rather than lose a resolution: the cache gives
        // each one only once.
        channel->send(std::move(service));
      }
    }
  }
  // Reached also when poll fails; it lets the receiver stop early rather than sit out its
  // deadline.
  channel->close();
}

// Packs the questions into as few datagrams as their order allows. The size starts at the 12 bytes
// of the header, and each question adds its name and 4 bytes for type and class:
// "_zelk-core._udp.local." takes 23 + 4 = 27, which makes 39.
void MdnsBrowser::send_questions(const std::vector<DnsQuestion>& questions) {
  DnsMessage query;
  std::size_t size = 12;
  for (const DnsQuestion& q : questions) {
    std::size_t q_size = name_wire_size(q.name) + 4;
    // The first question goes in whatever its size, so an empty query is never sent.
    if (!query.questions.empty() && size + q_size > kMaxQueryBytes) {
      send_datagram(write_dns_message(query));
      query.questions.clear();
      size = 12;
    }
    query.questions.push_back(q);
    size += q_size;
  }
  if (!query.questions.empty()) send_datagram(write_dns_message(query));
}

void MdnsBrowser::send_datagram(const protocol::Bytes& datagram) {
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(kMdnsPort);
  to.sin_addr = group_address();
  // A multicast datagram leaves by one interface, so the outgoing one is set anew before each
  // send.
  for (int index : interfaces_) {
    ip_mreqn via{};
    via.imr_ifindex = index;
    if (setsockopt(socket_, IPPROTO_IP, IP_MULTICAST_IF, &via, sizeof via) != 0) continue;
    // A lost query is asked again a second later.
    (void)sendto(socket_, datagram.data(), datagram.size(), 0,
                 reinterpret_cast<const sockaddr*>(&to), sizeof to);
  }
}

}  // namespace korvend
