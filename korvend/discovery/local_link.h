// The IPv4 side of this host's interfaces as multicast DNS needs it: where to
// join the group, and which senders count as being on the local link (answers
// from anywhere else are ignored). Reads the interface list; any thread.
#pragma once

#include <cstdint>
#include <vector>

namespace korvend {

// One IPv4 address of an interface that is up; addresses in host byte order.
struct LocalNet {
  int interface = 0;  // index
  bool multicast = false;
  std::uint32_t address = 0;
  std::uint32_t mask = 0;
};

std::vector<LocalNet> local_nets();

// Indexes of the interfaces in `nets` that take multicast, each once.
std::vector<int> multicast_interfaces(const std::vector<LocalNet>& nets);

// True for a sender inside one of `nets`, in 169.254.0.0/16, or 0.0.0.0.
bool on_local_link(std::uint32_t sender, const std::vector<LocalNet>& nets);

}  // namespace korvend
