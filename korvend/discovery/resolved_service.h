// What the multicast DNS browser reports for a service once it has its SRV, TXT
// and at least one address: a plain value handed from the browser's thread to
// whoever reads its channel.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <asio/ip/address.hpp>

namespace korvend {

// One "key=value" string of a TXT record; a string without "=" has no value.
struct TxtProperty {
  std::string key;
  std::optional<std::string> value;  // raw bytes, not necessarily UTF-8

  bool operator==(const TxtProperty&) const = default;
};

struct ResolvedService {
  std::string fullname;  // instance name with the service type, e.g. "core-a._zelk-core._udp.local."
  std::uint16_t port = 0;
  std::vector<asio::ip::address> addresses;  // a set in the order first seen
  std::vector<TxtProperty> txt;             // in record order

  bool operator==(const ResolvedService&) const = default;
};

}  // namespace korvend
