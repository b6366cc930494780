/*
 * Gives the client's transport settings, which are TransportConfig's defaults unchanged.
 */
#include "korvend/quic/transport_config.h"

namespace korvend {

std::shared_ptr<const TransportConfig> client_transport_config() {
  return std::make_shared<const TransportConfig>();
}

}  // namespace korvend
