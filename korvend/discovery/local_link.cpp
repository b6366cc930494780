/*
 * Lists the IPv4 addresses of the interfaces that are up and answers two questions from that list:
 * which interfaces can join a multicast group, and whether a sender is a neighbour. The system is
 * asked only in local_nets; the other two functions work on the snapshot they are given, so later
 * network changes need a new list.
 */
#include "korvend/discovery/local_link.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include <algorithm>

namespace korvend {

std::vector<LocalNet> local_nets() {
  std::vector<LocalNet> nets;
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return nets;
  for (ifaddrs* it = list; it != nullptr; it = it->ifa_next) {
    if (it->ifa_addr == nullptr || it->ifa_addr->sa_family != AF_INET) continue;
    if ((it->ifa_flags & IFF_UP) == 0 || it->ifa_netmask == nullptr) continue;
    LocalNet net;
    // Gives 0 when the name no longer exists; multicast_interfaces leaves such an entry out.
    net.interface = static_cast<int>(if_nametoindex(it->ifa_name));
    net.multicast = (it->ifa_flags & IFF_MULTICAST) != 0;
    net.address = ntohl(reinterpret_cast<const sockaddr_in*>(it->ifa_addr)->sin_addr.s_addr);
    net.mask = ntohl(reinterpret_cast<const sockaddr_in*>(it->ifa_netmask)->sin_addr.s_addr);
    nets.push_back(net);
  }
  freeifaddrs(list);
  return nets;
}

std::vector<int> multicast_interfaces(const std::vector<LocalNet>& nets) {
  std::vector<int> out;
  for (const LocalNet& net : nets) {
    if (!net.multicast || net.interface == 0) continue;
    // An interface with two addresses appears twice in `nets`.
    if (std::find(out.begin(), out.end(), net.interface) == out.end()) out.push_back(net.interface);
  }
  return out;
}

bool on_local_link(std::uint32_t sender, const std::vector<LocalNet>& nets) {
  // The kernel takes a sender of 0.0.0.0 only from this host or, for groups
  // such as 224.0.0.251, from the link itself.
  if (sender == 0) return true;
  if ((sender & 0xFFFF0000u) == 0xA9FE0000u) return true;  // 169.254.0.0/16
  for (const LocalNet& net : nets) {
    if ((sender & net.mask) == (net.address & net.mask)) return true;
  }
  return false;
}

}  // namespace korvend
