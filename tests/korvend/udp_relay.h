// A UDP relay on loopback between one client and a Core, for tests that need
// the Core's datagrams: the client talks to address(), the relay passes every
// datagram on both ways and keeps the Core's last one. Runs its own thread;
// members may be called from any thread.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <asio.hpp>

#include <atomic>
#include <cstdint>
#include <optional>
#include <thread>
#include <vector>

#include "korvend/mutex.h"

namespace loopback {

class UdpRelay {
 public:
  explicit UdpRelay(const asio::ip::udp::endpoint& core) : core_(to_sockaddr(core)) {
    for (int* fd : {&front_, &back_, &forger_}) *fd = bound_socket();
    thread_ = std::thread([this] { run(); });
  }
  ~UdpRelay() {
    stop_ = true;
    thread_.join();
    for (int fd : {front_, back_, forger_}) ::close(fd);
  }
  UdpRelay(const UdpRelay&) = delete;
  UdpRelay& operator=(const UdpRelay&) = delete;

  asio::ip::udp::endpoint address() const {
    sockaddr_in a{};
    socklen_t len = sizeof a;
    ::getsockname(front_, reinterpret_cast<sockaddr*>(&a), &len);
    return {asio::ip::make_address("127.0.0.1"), ntohs(a.sin_port)};
  }

  // Sends the Core's last datagram to the client once more, from another port.
  // False before the Core has sent anything.
  bool replay_from_elsewhere() {
    korvend::MutexLock lock(mu_);
    if (!client_ || last_from_core_.empty()) return false;
    ::sendto(forger_, last_from_core_.data(), last_from_core_.size(), 0, reinterpret_cast<sockaddr*>(&*client_),
             sizeof(sockaddr_in));
    return true;
  }

 private:
  static sockaddr_in to_sockaddr(const asio::ip::udp::endpoint& e) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(e.port());
    a.sin_addr.s_addr = htonl(e.address().to_v4().to_uint());
    return a;
  }
  static int bound_socket() {
    int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    return fd;
  }

  void run() {
    std::vector<std::uint8_t> buf(65536);
    pollfd fds[2] = {{front_, POLLIN, 0}, {back_, POLLIN, 0}};
    while (!stop_) {
      if (::poll(fds, 2, 20) <= 0) continue;
      if (fds[0].revents & POLLIN) {
        sockaddr_in from{};
        socklen_t len = sizeof from;
        ssize_t n = ::recvfrom(front_, buf.data(), buf.size(), 0, reinterpret_cast<sockaddr*>(&from), &len);
        if (n >= 0) {
          {
            korvend::MutexLock lock(mu_);
            client_ = from;
          }
          ::sendto(back_, buf.data(), static_cast<std::size_t>(n), 0, reinterpret_cast<const sockaddr*>(&core_),
                   sizeof core_);
        }
      }
      if (fds[1].revents & POLLIN) {
        ssize_t n = ::recv(back_, buf.data(), buf.size(), 0);
        korvend::MutexLock lock(mu_);
        if (n >= 0 && client_) {
          last_from_core_.assign(buf.begin(), buf.begin() + n);
          ::sendto(front_, buf.data(), static_cast<std::size_t>(n), 0, reinterpret_cast<sockaddr*>(&*client_),
                   sizeof(sockaddr_in));
        }
      }
    }
  }

  const sockaddr_in core_;
  int front_ = -1;   // the client's side
  int back_ = -1;    // the Core's side
  int forger_ = -1;  // another port, never relayed
  std::atomic<bool> stop_{false};
  std::thread thread_;

  korvend::Mutex mu_;
  std::optional<sockaddr_in> client_ GUARDED_BY(mu_);
  std::vector<std::uint8_t> last_from_core_ GUARDED_BY(mu_);
};

}  // namespace loopback
