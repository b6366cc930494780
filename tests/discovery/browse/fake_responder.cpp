/*
 * Plays the Cores' side of multicast DNS over one socket on loopback. start() opens the socket and
 * launches a thread that parses incoming queries, builds a reply from the current Cores and
 * multicasts it. The test thread can swap the Cores or send through the same socket meanwhile; the
 * mutex guards the Cores and the record of answered questions, and is not held while sending. That
 * record and the reply counter are updated after a reply goes out, so tests can wait on them.
 */
#include "fake_responder.h"

#include <arpa/inet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

namespace korvend::testing {
namespace {

const DnsName kType = name_from_text("_zelk-core._udp.local.");

// The multicast DNS group and port; queries arrive there and replies go back to the same place.
sockaddr_in group() {
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(5353);
  inet_pton(AF_INET, "224.0.0.251", &to.sin_addr);
  return to;
}

// The label goes in as one piece even if it holds dots: "core-b." gives the labels "core-b.",
// "_zelk-core", "_udp", "local". Joining text and parsing it would split the label.
DnsName instance_name(const AdvertisedCore& core) {
  DnsName name = kType;
  name.insert(name.begin(), core.label);
  return name;
}

// No cache_flush here, unlike the SRV and TXT records: many Cores share this name, and one Core's
// pointer must not push out the others'.
DnsRecord ptr_record(const AdvertisedCore& core, std::uint32_t ttl) {
  DnsRecord r;
  r.name = kType;
  r.type = kTypePtr;
  r.ttl = ttl;
  r.ptr = instance_name(core);
  return r;
}

DnsRecord srv_record(const AdvertisedCore& core) {
  DnsRecord r;
  r.name = instance_name(core);
  r.type = kTypeSrv;
  r.cache_flush = true;
  r.ttl = 120;
  r.srv.port = core.port;
  r.srv.target = name_from_text(core.host);
  return r;
}

DnsRecord txt_record(const AdvertisedCore& core) {
  DnsRecord r;
  r.name = instance_name(core);
  r.type = kTypeTxt;
  r.cache_flush = true;
  r.ttl = 4500;
  r.txt = core.txt;
  return r;
}

// kTypeAny adds both families, kTypeA or kTypeAaaa only its own. A Core that does not answer
// addresses adds nothing, whether for a query or an announcement.
void add_addresses(const AdvertisedCore& core, std::uint16_t type, std::vector<DnsRecord>& out) {
  if (!core.answers_addresses) return;
  for (const std::string& text : core.addresses) {
    // Throws on text that is no IP address, so tests must give well-formed ones.
    auto a = asio::ip::make_address(text);
    std::uint16_t t = a.is_v4() ? kTypeA : kTypeAaaa;
    if (type != kTypeAny && type != t) continue;
    DnsRecord r;
  r.name = name_from_text(core.host);
  r.type = t;
    r.ttl = 120;
    r.address = a;
    out.push_back(r);
  }
}

}  // namespace

protocol::Result<std::unique_ptr<FakeResponder>> FakeResponder::start(std::vector<AdvertisedCore> cores) {
  // Non-blocking, because run() reads until the socket is empty; a blocking recv would hang there
  // and never see stop_.
  int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return protocol::fail(std::strerror(errno));
  int one = 1;
  // Several responders and browses on this machine hold port 5353 at the same time.
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  setsockopt(fd, SOL_SOCKET, SO_REUSEPORT, &one, sizeof one);
  sockaddr_in local{};
  local.sin_family = AF_INET;
  local.sin_port = htons(5353);
  ip_mreqn join{};
  // The same structure serves twice: to join the group on lo and to send multicast out through lo.
  join.imr_multiaddr = group().sin_addr;
  join.imr_ifindex = static_cast<int>(if_nametoindex("lo"));
  if (bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
      setsockopt(fd, IPPROTO_IP, IP_ADD_MEMBERSHIP, &join, sizeof join) != 0 ||
      setsockopt(fd, IPPROTO_IP, IP_MULTICAST_IF, &join, sizeof join) != 0) {
    // The message is taken before close(), which may overwrite errno.
    std::string text = std::strerror(errno);
    close(fd);
    return protocol::fail("responder: " + text);
  }
  // From here the object owns the socket, and its destructor closes it.
  std::unique_ptr<FakeResponder> r(new FakeResponder(fd));
  // Set before the thread starts, so the first query already finds the Cores.
  r->set_cores(std::move(cores));
  r->thread_ = std::thread(&FakeResponder::run, r.get());
  return r;
}

FakeResponder::FakeResponder(int socket) : socket_(socket) {}

FakeResponder::~FakeResponder() {
  // The order matters: the thread uses the socket until it is joined, so the socket is closed
  // last. The thread notices the flag within about one 50 ms poll.
  stop_ = true;
  if (thread_.joinable()) thread_.join();
  close(socket_);
}

void FakeResponder::set_cores(std::vector<AdvertisedCore> cores) {
  MutexLock lock(mutex_);
  cores_ = std::move(cores);
}

void FakeResponder::announce() {
  DnsMessage m;
  m.response = true;
  {
    MutexLock lock(mutex_);
    for (const AdvertisedCore& core : cores_) {
      m.answers.push_back(ptr_record(core, 4500));
      m.answers.push_back(srv_record(core));
      m.answers.push_back(txt_record(core));
      add_addresses(core, kTypeAny, m.answers);
    }
  }
  send_raw(write_dns_message(m));
}

void FakeResponder::goodbye(const std::string& label) {
  DnsMessage m;
  m.response = true;
  // Only the label is needed for a pointer, so this works for a Core that is no longer in cores_.
  m.answers.push_back(ptr_record(AdvertisedCore{label, {}, 0, {}, {}}, 0));
  send_raw(write_dns_message(m));
}

// Called from both threads without the lock; it reads only socket_, which is set once in the
// constructor.
void FakeResponder::send_raw(const protocol::Bytes& datagram) {
  sockaddr_in to = group();
  (void)sendto(socket_, datagram.data(), datagram.size(), 0, reinterpret_cast<sockaddr*>(&to),
               sizeof to);
}

std::size_t FakeResponder::answered(std::string_view name, std::uint16_t type) {
  const DnsName wanted = name_from_text(name);
  MutexLock lock(mutex_);
  std::size_t count = 0;
  for (const DnsQuestion& q : answered_) count += q.type == type && same_name(q.name, wanted) ? 1 : 0;
  return count;
}

// Gathers the replies to all questions of a query in one message. A question that matches no Core
// adds nothing, and a message without answers is not sent by run().
DnsMessage FakeResponder::answer(const DnsMessage& query) {
  DnsMessage m;
  m.response = true;
  MutexLock lock(mutex_);
  for (const DnsQuestion& q : query.questions) {
    for (const AdvertisedCore& core : cores_) {
      if (q.type == kTypePtr && same_name(q.name, kType)) {
        m.answers.push_back(ptr_record(core, 4500));
        if (core.in_additionals) {
          m.additionals.push_back(srv_record(core));
          m.additionals.push_back(txt_record(core));
          add_addresses(core, kTypeAny, m.additionals);
        }
      } else if (same_name(q.name, instance_name(core))) {
        if (q.type == kTypeSrv) m.answers.push_back(srv_record(core));
        if (q.type == kTypeTxt) m.answers.push_back(txt_record(core));
      } else if (same_name(q.name, name_from_text(core.host))) {
        // An AAAA question for a Core with IPv4 addresses only stays unanswered.
        if (q.type == kTypeA || q.type == kTypeAaaa) add_addresses(core, q.type, m.answers);
      }
    }
  }
  return m;
}

void FakeResponder::run() {
  std::vector<std::uint8_t> buffer(kMaxDnsMessage);
  while (!stop_) {
    pollfd fd{socket_, POLLIN, 0};
    // Wakes every 50 ms without traffic so that the loop can look at stop_.
    if (poll(&fd, 1, 50) <= 0) continue;
    ssize_t n;
    // An empty datagram returns 0 and must not end the loop; only an error does, such as having
    // nothing left to read.
    while ((n = recv(socket_, buffer.data(), buffer.size(), 0)) >= 0) {
      auto query = read_dns_message({buffer.data(), static_cast<std::size_t>(n)});
      // As a member of the group the socket also hears responses, its own among them, and these
      // must not be answered.
      if (!query || query->response || !answering_) continue;
      DnsMessage reply = answer(*query);
      if (reply.answers.empty()) continue;
      send_raw(write_dns_message(reply));
      MutexLock lock(mutex_);
      // The questions of the query are noted together once the reply is out, so a test that sees
      // one counted knows the reply was sent.
      answered_.insert(answered_.end(), query->questions.begin(), query->questions.end());
      ++answers_sent_;
    }
  }
}

std::vector<AdvertisedCore> crowd(std::size_t count, bool with_ids) {
  std::vector<AdvertisedCore> cores;
  for (std::size_t i = 0; i < count; ++i) {
    const std::string n = std::to_string(i);
    AdvertisedCore core{"fake-" + n, "fake-" + n + ".local.", 7443, {"10.0.1." + std::to_string(i % 250 + 1)}, {}};
    // Pads the number with f to 64 characters: 7 becomes 63 times f and a 7, so the ids differ.
    core.txt.push_back(with_ids ? "id=" + std::string(64 - n.size(), 'f') + n : "name=fake");
    core.in_additionals = false;
    cores.push_back(std::move(core));
  }
  return cores;
}

bool wait_for_answer(const FakeResponder& responder) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (responder.answers_sent() == 0) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

}  // namespace korvend::testing
