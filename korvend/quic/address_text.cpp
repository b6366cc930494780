#include "korvend/quic/address_text.h"

namespace korvend {

std::string address_text(const asio::ip::udp::endpoint& address) {
  const asio::ip::address& ip = address.address();
  if (ip.is_v4()) return ip.to_string() + ":" + std::to_string(address.port());
  // Asio would name the scope by its interface; the number is what reads back.
  asio::ip::address_v6 v6 = ip.to_v6();
  const unsigned long scope = v6.scope_id();
  v6.scope_id(0);
  std::string text = "[" + v6.to_string();
  if (scope != 0) text += "%" + std::to_string(scope);
  return text + "]:" + std::to_string(address.port());
}

}  // namespace korvend
