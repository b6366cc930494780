/*
 * Makes sure multicast stays on loopback before a test sends any. It first asks for the mark in
 * the environment, then checks the interfaces, and only then changes lo and the routes, so a
 * refused call leaves the network as it was. The first obstacle comes back as text.
 */
#include "private_network.h"

#include <arpa/inet.h>
#include <net/if.h>
#include <net/route.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace korvend::testing {
namespace {

struct Fd {
  int fd;
  ~Fd() {
    if (fd >= 0) close(fd);
  }
};

// Reads errno, so call it directly after the failed call.
std::string os_error(const std::string& what) { return what + ": " + std::strerror(errno); }

}  // namespace

std::string prepare_private_network() {
  // Only a namespace made for this program alone: a network of loopback alone may be
  // shared with other tests (a container without a network), whose fake Cores a
  // browse would meet.
  const char* mark = std::getenv("OSTREL_PRIVATE_NETWORK");
  if (!mark || std::string(mark) != "1")
    return "not started in a network namespace of its own (in_private_netns.sh makes one with unshare -rn, "
           "or unshare -n as root), so the browse tests skip";
  // Only a handle for the interface ioctls; nothing is sent through it.
  Fd s{socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0)};
  if (s.fd < 0) return os_error("no socket");

  struct if_nameindex* names = if_nameindex();
  if (names == nullptr) return os_error("cannot list interfaces");
  std::string foreign;
  for (struct if_nameindex* it = names; it->if_index != 0; ++it) {
    ifreq req{};
    std::strncpy(req.ifr_name, it->if_name, IFNAMSIZ - 1);
    // An interface whose flags cannot be read counts as foreign, so doubt leads to a skip.
    if (ioctl(s.fd, SIOCGIFFLAGS, &req) != 0 || (req.ifr_flags & IFF_LOOPBACK) == 0) {
      foreign = it->if_name;
      break;
    }
  }
  if_freenameindex(names);
  if (!foreign.empty()) {
    return "interface " + foreign +
           " is visible, so this is no private network namespace; the browse tests run "
           "only through ctest, which starts them under unshare -rn";
  }

  ifreq lo{};
  std::strncpy(lo.ifr_name, "lo", IFNAMSIZ - 1);
  if (ioctl(s.fd, SIOCGIFFLAGS, &lo) != 0) return os_error("no lo");
  // Added to the flags just read, so that the others stay set.
  lo.ifr_flags |= IFF_UP | IFF_MULTICAST;
  if (ioctl(s.fd, SIOCSIFFLAGS, &lo) != 0) return os_error("cannot bring lo up with multicast");

  rtentry route{};
  auto* dst = reinterpret_cast<sockaddr_in*>(&route.rt_dst);
  auto* mask = reinterpret_cast<sockaddr_in*>(&route.rt_genmask);
  dst->sin_family = mask->sin_family = AF_INET;
  inet_pton(AF_INET, "224.0.0.0", &dst->sin_addr);
  inet_pton(AF_INET, "240.0.0.0", &mask->sin_addr);
  reinterpret_cast<sockaddr_in*>(&route.rt_gateway)->sin_family = AF_INET;
  route.rt_flags = RTF_UP;
  char dev[] = "lo";
  route.rt_dev = dev;
  // The route exists from the second call in a namespace on, which is fine.
  if (ioctl(s.fd, SIOCADDRT, &route) != 0 && errno != EEXIST) {
    return os_error("cannot route multicast to lo");
  }
  return {};
}

}  // namespace korvend::testing
