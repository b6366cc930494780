// The state machine of one QUIC connection over ngtcp2 and GnuTLS, for either
// role: it takes datagrams from its UdpEndpoint, drives the transport's timer,
// writes what the transport has to send, and keeps the streams. The client's
// handshake counts as done only once confirmed by the server.
// Every member runs on the endpoint's strand, except the few marked "any thread".
// A coroutine waits with a Waiter of its own and is woken only by what it
// waits for: its stream's reply, stream credit, or the handshake and close.
// Wakes that come while the endpoint reads datagrams or the timer fires
// resume their coroutines at the end of that turn, on the same thread.
#pragma once

#include <asio.hpp>
#include <ngtcp2/ngtcp2.h>
#include <ngtcp2/ngtcp2_crypto.h>

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "korvend/mutex.h"
#include "korvend/quic/quic_stream.h"
#include "korvend/quic/tls_setup.h"
#include "korvend/quic/transport_config.h"
#include "korvend/quic/udp_endpoint.h"
#include "korvend/quic/waiter.h"
#include "protocol/bytes.h"
#include "protocol/result.h"

namespace korvend {

// How the peer ended the connection.
struct PeerClose {
  bool application = false;  // an application close rather than a transport error
  std::uint64_t code = 0;
  std::string reason;
};

class QuicConnection : public std::enable_shared_from_this<QuicConnection> {
 public:
  // Judges the peer's certificates (end entity first) during the handshake;
  // a failure refuses the handshake with its text.
  using PeerCheck = std::function<protocol::Status(gnutls_session_t, std::span<const protocol::Bytes> chain)>;
  // Server role: a stream opened by the peer has delivered its whole frame
  // (or a refused length).
  using OnRemoteFrame = std::function<void(const std::shared_ptr<QuicStream>&)>;

  // Fails with "connect: " and the transport's text, or the TLS set-up's text.
  static protocol::Result<std::shared_ptr<QuicConnection>> make_client(std::shared_ptr<UdpEndpoint> endpoint,
                                                                       const asio::ip::udp::endpoint& remote,
                                                                       const TlsCredentials& credentials,
                                                                       PeerCheck check,
                                                                       const TransportConfig& config);
  // From a client's first Initial datagram, which it then reads. Without
  // `alpn` the server agrees no application protocol (a test Core's fault).
  static protocol::Result<std::shared_ptr<QuicConnection>> make_server(std::shared_ptr<UdpEndpoint> endpoint,
                                                                       std::span<const std::uint8_t> datagram,
                                                                       const asio::ip::udp::endpoint& remote,
                                                                       const TlsCredentials& credentials,
                                                                       PeerCheck check,
                                                                       const TransportConfig& config,
                                                                       OnRemoteFrame on_frame, bool alpn = true);
  ~QuicConnection();
  QuicConnection(const QuicConnection&) = delete;
  QuicConnection& operator=(const QuicConnection&) = delete;

  const UdpEndpoint::Strand& strand() const { return endpoint_->strand(); }
  const std::shared_ptr<UdpEndpoint>& endpoint() const { return endpoint_; }
  const asio::ip::udp::endpoint& remote() const { return remote_; }

  // Sends the first packets (client) and starts the timer.
  void start();
  // Reads one datagram; settle() then sends what it calls for. A datagram from
  // any other address than the peer's is dropped (and counted in a debug line).
  void receive(std::span<const std::uint8_t> datagram, const asio::ip::udp::endpoint& from);
  // Writes what the transport has to send and re-arms its timer if the expiry moved earlier.
  void settle();
  void on_datagram(std::span<const std::uint8_t> datagram, const asio::ip::udp::endpoint& from) {
    receive(datagram, from);
    settle();
  }

  bool handshake_done() const { return handshake_done_; }
  const std::optional<PeerClose>& peer_close() const { return peer_close_; }

  // Any thread. The close reason: empty while the connection is open.
  std::optional<std::string> close_reason() const;
  bool is_closed() const { return close_reason().has_value(); }
  // Any thread, once the handshake is done: the peer's certificates as it sent them.
  std::vector<protocol::Bytes> peer_certificates() const;

  // A new bidirectional stream, or nullptr while the peer's stream credit is
  // used up (then wait_for_stream). Fails with the transport's text.
  protocol::Result<std::shared_ptr<QuicStream>> open_stream();
  // Wakes `waiter` once, when stream credit comes (waiters in turn, as many as
  // the credit allows) or the connection ends.
  void wait_for_stream(std::shared_ptr<Waiter> waiter);
  // Wakes `waiter` once, when the handshake is done or the connection ends.
  void wait_for_state(std::shared_ptr<Waiter> waiter);
  // Queues `data` on the stream, ending our half if `fin`; it goes out in the
  // next settle, at the end of the endpoint's open turn or else posted (so
  // several sends share one).
  void send(QuicStream& stream, protocol::Bytes data, bool fin);
  // Runs `body` in a turn of the endpoint: what it sends goes out before this returns.
  template <class Body>
  void turn(Body&& body) {
    endpoint_->turn(std::forward<Body>(body));
  }
  // Resets both halves; the transport forgets the stream.
  void abandon(QuicStream& stream);

  // On the strand: sends CONNECTION_CLOSE with an application code and reason and
  // ends the connection at once. Other threads use close_connection (connection.h).
  void close_now(std::uint64_t code, std::string_view reason);
  // Ends the connection without a word to the peer.
  void drop(std::string reason);

 private:
  QuicConnection(std::shared_ptr<UdpEndpoint> endpoint, const asio::ip::udp::endpoint& remote, TlsRole role,
                 PeerCheck check, OnRemoteFrame on_frame);
  protocol::Status init(const TlsCredentials& credentials, const TransportConfig& config, const ngtcp2_cid& dcid,
                        const ngtcp2_cid& scid, const ngtcp2_pkt_hd* client_hd, bool alpn);

  void flush();
  void arm_timer();
  void on_timer();
  // Handles what has expired by `now`; false when that ended the connection.
  bool handle_expiry(ngtcp2_tstamp now);
  void settle_soon();
  // Wakes `waiter` at the end of the endpoint's open turn, else by posting.
  void wake(const std::shared_ptr<Waiter>& waiter);
  void wake_all();
  void fail_with(int liberr);
  void send_close(const ngtcp2_connection_close_error& ccerr);
  void finish(std::string reason);
  std::string handshake_failure_text(int liberr) const;

  ngtcp2_path path() const;
  QuicStream* next_output(const std::vector<std::int64_t>& blocked);

  // ngtcp2 callbacks; user_data is the QuicConnection.
  static int on_recv_stream_data(ngtcp2_conn*, std::uint32_t flags, std::int64_t id, std::uint64_t offset,
                                 const std::uint8_t* data, std::size_t len, void* user, void* stream_user);
  static int on_stream_open(ngtcp2_conn*, std::int64_t id, void* user);
  static int on_stream_close(ngtcp2_conn*, std::uint32_t flags, std::int64_t id, std::uint64_t code, void* user,
                             void* stream_user);
  static int on_stream_reset(ngtcp2_conn*, std::int64_t id, std::uint64_t final_size, std::uint64_t code,
                             void* user, void* stream_user);
  static int on_extend_max_streams(ngtcp2_conn*, std::uint64_t max_streams, void* user);
  static int on_handshake_completed(ngtcp2_conn*, void* user);
  static int on_handshake_confirmed(ngtcp2_conn*, void* user);
  static void on_rand(std::uint8_t* dest, std::size_t len, const ngtcp2_rand_ctx*);
  static int on_new_connection_id(ngtcp2_conn*, ngtcp2_cid* cid, std::uint8_t* token, std::size_t cidlen,
                                  void* user);
  static int on_remove_connection_id(ngtcp2_conn*, const ngtcp2_cid* cid, void* user);
  static ngtcp2_conn* get_conn(ngtcp2_crypto_conn_ref* ref);
  static int verify_peer(gnutls_session_t session);

  std::shared_ptr<UdpEndpoint> endpoint_;  // keeps the socket open while the connection is
  asio::ip::udp::endpoint local_;
  asio::ip::udp::endpoint remote_;
  const TlsRole role_;
  PeerCheck check_;
  OnRemoteFrame on_frame_;

  ngtcp2_conn* conn_ = nullptr;
  ngtcp2_crypto_conn_ref conn_ref_{};
  TlsSession tls_;
  asio::steady_timer timer_;
  ngtcp2_tstamp timer_at_ = UINT64_MAX;  // when the pending timer fires; UINT64_MAX: none pending
  bool settle_posted_ = false;
  std::vector<std::uint8_t> tx_;         // the packets of one send, back to back

  std::map<std::int64_t, std::shared_ptr<QuicStream>> streams_;
  std::vector<std::int64_t> stop_reading_;  // done with, to be shut after the current read
  std::deque<std::weak_ptr<Waiter>> stream_waiters_;
  std::vector<std::weak_ptr<Waiter>> state_waiters_;
  std::vector<protocol::Bytes> routes_;     // connection ids the endpoint routes to us
  bool handshake_done_ = false;
  std::optional<std::string> refusal_;  // why this side refused the handshake, if it did
  std::uint64_t foreign_datagrams_ = 0;  // dropped: from another address than remote_
  std::optional<PeerClose> peer_close_;

  mutable Mutex mu_;
  std::optional<std::string> close_reason_ GUARDED_BY(mu_);
  std::vector<protocol::Bytes> peer_chain_ GUARDED_BY(mu_);
};

}  // namespace korvend
