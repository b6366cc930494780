// The pinned connection to a Core. A Connection is a shared handle: copies
// may be used from several command tasks at once, each request on its own
// stream. When the last handle goes the connection is closed (code 0, no
// reason). All functions may be called from any thread; connect runs its
// work on the node's strand and resumes the caller on its own executor.
#pragma once

#include <asio.hpp>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "korvend/quic/address_text.h"
#include "korvend/quic/client_node.h"
#include "korvend/quic/quic_connection.h"
#include "korvend/quic/transport_config.h"
#include "protocol/crypto/ed25519.h"
#include "protocol/result.h"

namespace korvend {

using Connection = std::shared_ptr<QuicConnection>;

struct ConnectLimits {
  std::chrono::milliseconds handshake{5'000};
  // Null: client_transport_config(). Tests shorten the keep-alive and idle times.
  std::shared_ptr<const TransportConfig> transport;
};

struct Connected {
  Connection connection;
  protocol::Ed25519Key core_key{};
};

// Opens a connection and waits for the confirmed handshake; `node` must
// outlive the call (not the connection). Fails with the TLS library's text,
// "connect: ..." (at once, also for port 0 or an unspecified address),
// "timed out connecting to <address>", "connection failed: ..." (a refused
// certificate, or a Core that agrees no "zelk/1" protocol) or "peer presented
// no usable identity" (after closing with code 0 and reason "no identity"). When
// the certificate carried a valid key other than `pin`, that key goes to
// `other_key` (if given) and the handshake ends there: nothing is sent on it.
asio::awaitable<protocol::Result<Connected>> connect(const ClientNode& node, asio::ip::udp::endpoint address,
                                                     std::optional<protocol::Ed25519Key> pin, ConnectLimits limits = {},
                                                     std::optional<protocol::Ed25519Key>* other_key = nullptr);

// The key of the first certificate the Core presented (certificate_ed25519_key), if it has one.
std::optional<protocol::Ed25519Key> peer_ed25519_key(const Connection& connection);

// Any thread: closes on the connection's strand (QuicConnection::close_now) with an
// application code and reason; later requests fail.
void close_connection(const Connection& connection, std::uint64_t code, std::string_view reason);

// Empty while the connection is open.
std::optional<std::string> close_reason(const Connection& connection);

}  // namespace korvend
