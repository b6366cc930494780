/*
 * Turns address text into a UDP endpoint without any name lookup. parse_core_address trims the
 * text and tries it first as address plus port through parse_socket_address, then as a bare IP
 * address that gets the default port. Both routes share strict IPv4 and IPv6 parsers, which take
 * the whole text they are given or return nothing.
 */
#include "src/state/core_address.h"

#include <arpa/inet.h>

#include <array>
#include <cstdint>
#include <cstring>

#include "protocol/utf8.h"
#include "src/failure_texts.h"

namespace app {
namespace {

using asio::ip::udp;

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Dotted decimal with exactly four parts; no leading zeros, each at most 255.
std::optional<asio::ip::address_v4> parse_ipv4(std::string_view text) {
  asio::ip::address_v4::bytes_type bytes{};
  for (int part = 0; part < 4; ++part) {
    if (part > 0) {
      if (text.empty() || text.front() != '.') return std::nullopt;
      text.remove_prefix(1);
    }
    size_t n = 0;
    unsigned value = 0;
    while (n < text.size() && n < 4 && is_digit(text[n])) value = value * 10 + (text[n++] - '0');
    if (n == 0 || n > 3 || value > 255 || (n > 1 && text[0] == '0')) return std::nullopt;
    bytes[part] = static_cast<unsigned char>(value);
    text.remove_prefix(n);
  }
  if (!text.empty()) return std::nullopt;
  return asio::ip::address_v4(bytes);
}

std::optional<asio::ip::address_v6> parse_ipv6(std::string_view text) {
  // 45 characters is the longest IPv6 text form (with an IPv4 tail), so text and closing zero fit
  // buf; inet_pton() needs that zero and a string_view need not have one.
  if (text.empty() || text.size() > 45) return std::nullopt;
  char buf[46];
  std::memcpy(buf, text.data(), text.size());
  buf[text.size()] = '\0';
  asio::ip::address_v6::bytes_type bytes{};
  if (::inet_pton(AF_INET6, buf, bytes.data()) != 1) return std::nullopt;
  return asio::ip::address_v6(bytes);
}

std::optional<asio::ip::address> parse_ip(std::string_view text) {
  if (auto v4 = parse_ipv4(text)) return asio::ip::address(*v4);
  if (auto v6 = parse_ipv6(text)) return asio::ip::address(*v6);
  return std::nullopt;
}

// Decimal digits (leading zeros allowed) with a value that fits in 16 bits or,
// for a scope id, 32 bits.
std::optional<std::uint32_t> parse_decimal(std::string_view text, std::uint64_t max) {
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : text) {
    if (!is_digit(c)) return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
    // Checking after each digit keeps value at most max before the next multiplication, so 64 bits
    // cannot overflow. With max 65535, "65536" passes as 6553 and fails on its last digit.
    if (value > max) return std::nullopt;
  }
  return static_cast<std::uint32_t>(value);
}

}  // namespace

std::optional<udp::endpoint> parse_socket_address(std::string_view text) {
  // The last colon, since an IPv6 host has colons of its own. "[fe80::1%2]:7443" splits into port
  // 7443 and a bracketed host, which then gives scope 2 and address fe80::1.
  size_t colon = text.rfind(':');
  if (colon == std::string_view::npos) return std::nullopt;
  std::optional<std::uint32_t> port = parse_decimal(text.substr(colon + 1), 0xffff);
  if (!port) return std::nullopt;
  std::string_view host = text.substr(0, colon);
  if (!host.empty() && host.front() == '[') {
    if (host.size() < 2 || host.back() != ']') return std::nullopt;
    host = host.substr(1, host.size() - 2);
    std::uint32_t scope = 0;
    if (size_t percent = host.find('%'); percent != std::string_view::npos) {
      std::optional<std::uint32_t> id = parse_decimal(host.substr(percent + 1), 0xffffffffu);
      if (!id) return std::nullopt;
      scope = *id;
      host = host.substr(0, percent);
    }
    std::optional<asio::ip::address_v6> v6 = parse_ipv6(host);
    if (!v6) return std::nullopt;
    v6->scope_id(scope);
    return udp::endpoint(*v6, static_cast<unsigned short>(*port));
  }
  std::optional<asio::ip::address_v4> v4 = parse_ipv4(host);
  if (!v4) return std::nullopt;
  return udp::endpoint(*v4, static_cast<unsigned short>(*port));
}

protocol::Result<udp::endpoint> parse_core_address(std::string_view text) {
  std::string_view rest = protocol::trim_white_space(text);
  // The order is harmless for a bare "::1": it splits into host ":" and port 1, the host is no
  // IPv4 address, and the text falls through to parse_ip.
  if (std::optional<udp::endpoint> address = parse_socket_address(rest)) return *address;
  if (std::optional<asio::ip::address> ip = parse_ip(rest)) return udp::endpoint(*ip, kDefaultCorePort);
  return protocol::fail(std::string(kAddressForm));
}

}  // namespace app
