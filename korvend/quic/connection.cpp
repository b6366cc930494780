/*
 * Opens a client QUIC connection and hands it out as a counted handle whose last release closes
 * it. connect checks its input, builds the credentials and the certificate check, and runs
 * handshake on the endpoint's strand; handshake waits for completion, closure or the deadline,
 * whichever comes first. Closing is dispatched to the connection's strand, so handles may be
 * dropped or closed from elsewhere.
 */
#include "korvend/quic/connection.h"

#include <cerrno>
#include <system_error>

#include "korvend/quic/on_strand.h"
#include "korvend/quic/tls_setup.h"
#include "korvend/quic/transport_config.h"
#include "korvend/quic/verifier.h"

namespace korvend {
namespace {

using protocol::fail;
using Clock = std::chrono::steady_clock;

// Closes the connection when the last handle goes.
struct CloseOnRelease {
  explicit CloseOnRelease(std::shared_ptr<QuicConnection> c) : connection(std::move(c)) {}
  CloseOnRelease(const CloseOnRelease&) = delete;
  std::shared_ptr<QuicConnection> connection;
  ~CloseOnRelease() {
    // The copy in the closure keeps the connection alive until the close has run, since the member
    // goes with this object.
    auto c = connection;
    asio::dispatch(c->strand(), [c] { c->close_now(0, ""); });
  }
};

Connection make_handle(std::shared_ptr<QuicConnection> c) {
  auto keeper = std::make_shared<CloseOnRelease>(c);
  // The handle points at the connection but shares ownership of the keeper, so copies of the
  // handle decide when CloseOnRelease is destroyed.
  return Connection(keeper, c.get());
}

// `other` receives the valid key of a certificate refused for not being the pinned one.
QuicConnection::PeerCheck core_check(std::shared_ptr<const PeerCertVerifier> verifier,
                                     std::shared_ptr<std::optional<protocol::Ed25519Key>> other) {
  return [verifier, other](gnutls_session_t session, std::span<const protocol::Bytes> chain) -> protocol::Status {
    auto st = check_peer_certificate(*verifier, chain.front(), chain.subspan(1));
    if (!st) {
      std::optional<protocol::Ed25519Key> key = certificate_ed25519_key(chain.front());
      // Without a pin `expected` is empty and no key is noted; nor is one when the refused
      // certificate carries the pinned key itself.
      if (key && verifier->expected && *key != *verifier->expected) *other = key;
      return st;
    }
    if (gnutls_protocol_get_version(session) != GNUTLS_TLS1_3) return check_tls12_signature();
    const auto scheme = static_cast<gnutls_sign_algorithm_t>(gnutls_sign_algorithm_get(session));
    if (scheme != GNUTLS_SIGN_UNKNOWN) return check_tls13_signature(*verifier, scheme);
    return protocol::ok_status();
  };
}

asio::awaitable<protocol::Result<Connected>> handshake(std::shared_ptr<UdpEndpoint> endpoint,
                                                       asio::ip::udp::endpoint address, TlsCredentials credentials,
                                                       QuicConnection::PeerCheck check, ConnectLimits limits) {
  auto transport = limits.transport ? limits.transport : client_transport_config();
  auto made = QuicConnection::make_client(endpoint, address, credentials, std::move(check), *transport);
  if (!made) co_return made.failure();
  std::shared_ptr<QuicConnection> c = *made;
  const auto deadline = Clock::now() + limits.handshake;
  auto waiter = std::make_shared<Waiter>();
  asio::steady_timer timer(c->strand());
  // The timer wakes the same waiter as a state change does, so a silent peer cannot hold the loop
  // below past the deadline.
  wake_at(timer, deadline, waiter);
  c->start();
  // A wake does not say why it came, so each pass tests completion, closure and the deadline anew
  // and then registers the waiter again.
  while (!c->handshake_done()) {
    if (auto reason = c->close_reason()) co_return fail("connection failed: " + *reason);
    if (Clock::now() >= deadline) {
      c->drop("timed out connecting");
      co_return fail("timed out connecting to " + address_text(address));
    }
    c->wait_for_state(waiter);
    co_await waiter->wait();
  }
  // From here on, leaving this coroutine without passing the handle on closes the connection.
  Connection handle = make_handle(c);
  auto key = peer_ed25519_key(handle);
  if (!key) {
    // Asked for before the handle is released, whose own close carries no reason.
    c->close_now(0, "no identity");
    co_return fail("peer presented no usable identity");
  }
  co_return Connected{std::move(handle), *key};
}

}  // namespace

asio::awaitable<protocol::Result<Connected>> connect(const ClientNode& node, asio::ip::udp::endpoint address,
                                                     std::optional<protocol::Ed25519Key> pin, ConnectLimits limits,
                                                     std::optional<protocol::Ed25519Key>* other_key) {
  auto provider = crypto_provider();
  auto verifier = std::make_shared<const PeerCertVerifier>(PeerCertVerifier{pin, provider->signature_algorithms});
  auto credentials = make_tls_credentials(client_cert_chain(node.identity), client_private_key(node.identity));
  if (!credentials) co_return credentials.failure();
  if (!node.endpoint) co_return fail("connect: the client node has no endpoint");
  // Nothing can answer from these; without the check the handshake would wait out its limit.
  if (address.address().is_unspecified())
    co_return fail("connect: " + address.address().to_string() + " is the unspecified address, not a Core's");
  if (address.port() == 0) co_return fail("connect: port 0 is no Core's port");
  if (address.protocol() != node.endpoint->local().protocol())
    co_return fail("connect: " + std::make_error_code(std::errc::address_family_not_supported).message());
  // Shared with the check, which the connection may hold longer than this call lasts; the caller's
  // pointer is therefore written only below, and only on failure.
  auto other = std::make_shared<std::optional<protocol::Ed25519Key>>();
  auto connected = co_await on_strand(
      node.endpoint, handshake(node.endpoint, address, *credentials, core_check(verifier, other), limits));
  if (!connected && other_key && *other) *other_key = *other;
  co_return connected;
}

std::optional<protocol::Ed25519Key> peer_ed25519_key(const Connection& connection) {
  auto chain = connection->peer_certificates();
  if (chain.empty()) return std::nullopt;
  return certificate_ed25519_key(chain.front());
}

void close_connection(const Connection& connection, std::uint64_t code, std::string_view reason) {
  std::shared_ptr<QuicConnection> c = connection;
  // The reason is copied because the caller's view may be gone when the strand gets to it. The
  // captured handle also holds back the close on last release until this one has run.
  asio::dispatch(c->strand(), [c, code, reason = std::string(reason)] { c->close_now(code, reason); });
}

std::optional<std::string> close_reason(const Connection& connection) { return connection->close_reason(); }

}  // namespace korvend
