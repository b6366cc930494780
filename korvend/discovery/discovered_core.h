// One Core found on the local network by a discovery browse: a plain value owned
// by the result list. Every text in it is well-formed UTF-8.
#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

#include <asio/ip/udp.hpp>

namespace korvend {

struct DiscoveredCore {
  std::string name;                          // instance name without the service type, ill-formed bytes as U+FFFD
  std::vector<asio::ip::udp::endpoint> addrs;  // IPv4 first, each with the service's port
  std::map<std::string, std::string> txt;    // TXT properties, key to value
};

// Addresses that one rediscovery has already tried and given up on: a browse
// lists none of them and gives them no place.
using PassedOver = std::set<asio::ip::udp::endpoint>;

}  // namespace korvend
