// Core socket addresses: as the owner types them, and as core.json keeps them
// (a.b.c.d:port or [IPv6]:port, written by korvend::address_text). Host names
// are never looked up. Pure; any thread.
#pragma once

#include <asio/ip/udp.hpp>
#include <optional>
#include <string_view>

#include "protocol/result.h"

namespace app {

inline constexpr unsigned short kDefaultCorePort = 7443;

// A socket address in its standard text form, nothing around it.
std::optional<asio::ip::udp::endpoint> parse_socket_address(std::string_view text);

// A typed Core address: white space around it is ignored, and a bare IP
// address gets the port 7443. Fails with the hint text for anything else.
protocol::Result<asio::ip::udp::endpoint> parse_core_address(std::string_view text);

}  // namespace app
