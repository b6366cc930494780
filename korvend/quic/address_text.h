// The usual text form of a socket address. Any thread.
#pragma once

#include <asio.hpp>

#include <string>

namespace korvend {

// a.b.c.d:port or [IPv6]:port (a scope written as its number: [fe80::1%2]:port)
std::string address_text(const asio::ip::udp::endpoint& address);

}  // namespace korvend
