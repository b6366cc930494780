// QUIC transport settings of one connection. A plain value; any thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>

namespace korvend {

struct TransportConfig {
  std::uint64_t max_remote_bidi_streams = 64;  // streams the peer may have open towards us at once
  std::uint64_t max_remote_uni_streams = 0;
  std::chrono::milliseconds keep_alive{10'000};
  std::chrono::milliseconds idle_timeout{30'000};
  // Flow-control windows; credit is given back as the data is taken in.
  std::uint64_t stream_window = 256 * 1024;
  std::uint64_t connection_window = 1024 * 1024;
};

// The client's settings towards the Core: 64 bidirectional streams from the
// Core, none unidirectional, a keep-alive every 10 s, idle after 30 s.
std::shared_ptr<const TransportConfig> client_transport_config();

}  // namespace korvend
