/*
 * Drives an ngtcp2 connection from datagrams, timer expiries and local calls, and turns whatever
 * the transport wants to say into UDP sends. A factory builds the object and runs init(); start()
 * must follow, because only it registers the connection ids with the endpoint. receive() feeds a
 * datagram to ngtcp2, which calls the static on_ callbacks from inside that read; they update
 * streams, routes and waiters but write no packets themselves. Writing happens in settle(), which
 * flushes, handles a due expiry and arms the timer, so a caller of receive() has to settle
 * afterwards. Failure, timeout and close on either side all meet in finish(), which keeps the
 * first reason and wakes whoever waits.
 */
#include "korvend/quic/quic_connection.h"

#include <gnutls/crypto.h>

#include <algorithm>
#include <array>
#include <cstring>

#include "korvend/quic/address_text.h"
#include "korvend/quic/debug_log.h"

namespace korvend {
namespace {

using protocol::Bytes;
using protocol::fail;

// Must stay on steady_clock: ngtcp2 needs time that never runs backwards, and arm_timer() turns
// the transport's expiry straight back into a steady_clock time point for timer_.
ngtcp2_tstamp now_ts() {
  return static_cast<ngtcp2_tstamp>(
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
          .count());
}

// A short-header packet does not carry the length of its connection id, so a receiver has to know
// it beforehand; hence the one fixed length.
ngtcp2_cid random_cid() {
  ngtcp2_cid cid;
  cid.datalen = UdpEndpoint::kCidLength;
  gnutls_rnd(GNUTLS_RND_NONCE, cid.data, cid.datalen);
  return cid;
}

Bytes cid_bytes(const ngtcp2_cid& cid) { return Bytes(cid.data, cid.data + cid.datalen); }

// QUIC reports a TLS alert as 0x100 plus the alert number. Code 0x178, for example, lies in the
// range 0x100 to 0x1ff and gives 0x178 - 0x100 = 120, the no_application_protocol alert.
// Application codes are tested first, since the same number means something else there. An alert
// GnuTLS has no name for is shown as its number.
std::string describe_peer_close(const PeerClose& close) {
  std::string text = "closed by peer";
  if (close.application) {
    text += " (code " + std::to_string(close.code) + ")";
  } else if (close.code >= 0x100 && close.code <= 0x1ff) {
    const char* alert = gnutls_alert_get_strname(static_cast<gnutls_alert_description_t>(close.code - 0x100));
    text += std::string(" (TLS alert: ") + (alert ? alert : std::to_string(close.code - 0x100).c_str()) + ")";
  } else {
    text += " (transport error " + std::to_string(close.code) + ")";
  }
  if (!close.reason.empty()) text += ": " + close.reason;
  return text;
}

}  // namespace

// The initialisers read endpoint_, not the parameter, which has been moved from by then. This
// relies on endpoint_ being declared before local_ and timer_ in the class.
QuicConnection::QuicConnection(std::shared_ptr<UdpEndpoint> endpoint, const asio::ip::udp::endpoint& remote,
                               TlsRole role, PeerCheck check, OnRemoteFrame on_frame)
    : endpoint_(std::move(endpoint)),
      local_(endpoint_->local()),
      remote_(remote),
      role_(role),
      check_(std::move(check)),
      on_frame_(std::move(on_frame)),
      timer_(endpoint_->strand()) {}

// May run on any thread: finish() has already taken the routes away on the
// strand, and the endpoint forgets expired routes by itself.
QuicConnection::~QuicConnection() {
  // Null when init() failed before a transport existed. The body runs before the members are
  // destroyed, so tls_ and conn_ref_ are still there while the transport is freed.
  if (conn_) ngtcp2_conn_del(conn_);
}

protocol::Result<std::shared_ptr<QuicConnection>> QuicConnection::make_client(
    std::shared_ptr<UdpEndpoint> endpoint, const asio::ip::udp::endpoint& remote, const TlsCredentials& credentials,
    PeerCheck check, const TransportConfig& config) {
  // Plain new because the constructor is private to make_shared. If init() fails, dropping this
  // pointer runs the destructor, which frees what had been built. A client passes no frame
  // handler, so on_recv_stream_data only wakes readers.
  std::shared_ptr<QuicConnection> c(
      new QuicConnection(std::move(endpoint), remote, TlsRole::client, std::move(check), nullptr));
  // The client has to invent the server's id for its first packet; the server answers with an id
  // of its own choosing, which the transport then uses instead.
  ngtcp2_cid dcid = random_cid();
  ngtcp2_cid scid = random_cid();
  if (auto st = c->init(credentials, config, dcid, scid, nullptr, true); !st) return st.failure();
  return c;
}

protocol::Result<std::shared_ptr<QuicConnection>> QuicConnection::make_server(
    std::shared_ptr<UdpEndpoint> endpoint, std::span<const std::uint8_t> datagram,
    const asio::ip::udp::endpoint& remote, const TlsCredentials& credentials, PeerCheck check,
    const TransportConfig& config, OnRemoteFrame on_frame, bool alpn) {
  ngtcp2_pkt_hd hd;
  // Only the header is examined here. The datagram's contents reach the transport when it is
  // passed to receive(), after start().
  if (ngtcp2_accept(&hd, datagram.data(), datagram.size()) != 0) return fail("not a client's first packet");
  std::shared_ptr<QuicConnection> c(
      new QuicConnection(std::move(endpoint), remote, TlsRole::server, std::move(check), std::move(on_frame)));
  ngtcp2_cid scid = random_cid();
  // The ids swap sides: the client's source id becomes the destination of our packets, and the
  // fresh random one names us.
  if (auto st = c->init(credentials, config, hd.scid, scid, &hd, alpn); !st) return st.failure();
  return c;
}

// Builds the transport first, then the TLS session, then ties them together. The order matters:
// the session is given conn_ref_, through which the crypto helpers look up conn_, and the
// transport can take the session handle only once the session exists. The routes are merely noted
// here; start() registers them.
protocol::Status QuicConnection::init(const TlsCredentials& credentials, const TransportConfig& config,
                                      const ngtcp2_cid& dcid, const ngtcp2_cid& scid,
                                      const ngtcp2_pkt_hd* client_hd, bool alpn) {
  const bool client = role_ == TlsRole::client;
  ngtcp2_callbacks cb{};
  if (client) {
    cb.client_initial = ngtcp2_crypto_client_initial_cb;
    cb.recv_retry = ngtcp2_crypto_recv_retry_cb;
    // A TLS 1.3 client completes its handshake before the server has judged the client's
    // certificate, so completion alone would not show that the server accepted it. The server has
    // no such gap and uses completion.
    cb.handshake_confirmed = on_handshake_confirmed;
  } else {
    cb.recv_client_initial = ngtcp2_crypto_recv_client_initial_cb;
    cb.handshake_completed = on_handshake_completed;
  }
  cb.recv_crypto_data = ngtcp2_crypto_recv_crypto_data_cb;
  cb.encrypt = ngtcp2_crypto_encrypt_cb;
  cb.decrypt = ngtcp2_crypto_decrypt_cb;
  cb.hp_mask = ngtcp2_crypto_hp_mask_cb;
  cb.update_key = ngtcp2_crypto_update_key_cb;
  cb.delete_crypto_aead_ctx = ngtcp2_crypto_delete_crypto_aead_ctx_cb;
  cb.delete_crypto_cipher_ctx = ngtcp2_crypto_delete_crypto_cipher_ctx_cb;
  cb.get_path_challenge_data = ngtcp2_crypto_get_path_challenge_data_cb;
  cb.version_negotiation = ngtcp2_crypto_version_negotiation_cb;
  cb.recv_stream_data = on_recv_stream_data;
  cb.stream_open = on_stream_open;
  cb.stream_close = on_stream_close;
  cb.stream_reset = on_stream_reset;
  cb.extend_max_local_streams_bidi = on_extend_max_streams;
  cb.rand = on_rand;
  cb.get_new_connection_id = on_new_connection_id;
  cb.remove_connection_id = on_remove_connection_id;

  ngtcp2_settings settings;
  ngtcp2_settings_default(&settings);
  // Must come from the same clock as each later timestamp given to the transport.
  settings.initial_ts = now_ts();

  ngtcp2_transport_params params;
  ngtcp2_transport_params_default(&params);
  // These are opening credits, not lifetime totals: on_stream_close hands back a stream for each
  // bidirectional one the peer finishes, and on_recv_stream_data hands back the bytes as they
  // arrive.
  params.initial_max_streams_bidi = config.max_remote_bidi_streams;
  params.initial_max_streams_uni = config.max_remote_uni_streams;
  params.initial_max_stream_data_bidi_local = config.stream_window;
  params.initial_max_stream_data_bidi_remote = config.stream_window;
  params.initial_max_data = config.connection_window;
  params.max_idle_timeout = static_cast<ngtcp2_duration>(
      std::chrono::duration_cast<std::chrono::nanoseconds>(config.idle_timeout).count());
  // QUIC makes the server repeat the destination id of the client's first packet in its transport
  // parameters, and the client ends the handshake if it does not match.
  if (client_hd) params.original_dcid = client_hd->dcid;

  const ngtcp2_path p = path();
  // A client offers QUIC version 1; a server answers in the version the client's packet named.
  // client_hd is dereferenced in the server branch, so it must not be null for that role.
  int rv = client ? ngtcp2_conn_client_new(&conn_, &dcid, &scid, &p, NGTCP2_PROTO_VER_V1, &cb, &settings, &params,
                                           nullptr, this)
                  : ngtcp2_conn_server_new(&conn_, &dcid, &scid, &p, client_hd->version, &cb, &settings, &params,
                                           nullptr, this);
  // The transport refusing to start is a "connect: " failure; the TLS set-up's
  // own failures below are passed on as they are.
  if (rv != 0) return fail(std::string("connect: ") + ngtcp2_strerror(rv));
  ngtcp2_conn_set_keep_alive_timeout(
      conn_, static_cast<ngtcp2_duration>(
                 std::chrono::duration_cast<std::chrono::nanoseconds>(config.keep_alive).count()));

  // verify_peer and get_conn find their way from a TLS session back to this object through
  // conn_ref_. It is a member because its address has to stay valid as long as the session does.
  conn_ref_.get_conn = get_conn;
  conn_ref_.user_data = this;
  if (auto st = setup_tls_session(tls_, role_, credentials, &conn_ref_, verify_peer, alpn); !st) return st;
  ngtcp2_conn_set_tls_native_handle(conn_, tls_.session);

  routes_.push_back(cid_bytes(scid));
  // Until the client has learned our id, its packets, including repeats of the first one, are
  // still addressed to the id it made up, so the server answers to both.
  if (client_hd) routes_.push_back(cid_bytes(client_hd->dcid));
  return protocol::ok_status();
}

// Routes are registered before anything is sent, so that a reply finds its way here. The endpoint
// gets weak pointers, which need the object to be owned by a shared_ptr already and do not keep it
// alive.
void QuicConnection::start() {
  for (const Bytes& cid : routes_) endpoint_->add_route(cid, weak_from_this());
  settle();
}

// The result borrows the storage of local_ and remote_ and is valid only as long as this object.
// The casts drop const because ngtcp2's address struct has no const form.
ngtcp2_path QuicConnection::path() const {
  ngtcp2_path p{};
  p.local.addr = const_cast<ngtcp2_sockaddr*>(reinterpret_cast<const ngtcp2_sockaddr*>(local_.data()));
  p.local.addrlen = static_cast<ngtcp2_socklen>(local_.size());
  p.remote.addr = const_cast<ngtcp2_sockaddr*>(reinterpret_cast<const ngtcp2_sockaddr*>(remote_.data()));
  p.remote.addrlen = static_cast<ngtcp2_socklen>(remote_.size());
  return p;
}

std::optional<std::string> QuicConnection::close_reason() const {
  MutexLock lock(mu_);
  return close_reason_;
}

std::vector<Bytes> QuicConnection::peer_certificates() const {
  MutexLock lock(mu_);
  return peer_chain_;
}

// Must be followed by settle(), or acknowledgements and replies stay unsent; keeping the two apart
// lets several datagrams share one flush.
void QuicConnection::receive(std::span<const std::uint8_t> datagram, const asio::ip::udp::endpoint& from) {
  if (is_closed()) return;
  // Only the peer's address may speak for the connection: a datagram from
  // anywhere else could otherwise redirect where we send.
  if (from != remote_) {
    ++foreign_datagrams_;
    if (debug_enabled())
      debug_line("quic: dropped a datagram from " + address_text(from) + ", not the peer " + address_text(remote_) +
                 " (" + std::to_string(foreign_datagrams_) + " so far)");
    return;
  }
  const ngtcp2_path p = path();
  ngtcp2_pkt_info pi{};
  int rv = ngtcp2_conn_read_pkt(conn_, &p, &pi, datagram.data(), datagram.size(), now_ts());
  // The callbacks of the read above only list these streams; they are shut once the transport has
  // returned. Code 0 asks the peer to stop sending. An id may be listed more than once, when more
  // data arrives after the frame is complete.
  for (std::int64_t id : stop_reading_) ngtcp2_conn_shutdown_stream_read(conn_, id, 0);
  stop_reading_.clear();
  if (rv != 0) {
    if (rv == NGTCP2_ERR_DISCARD_PKT) return;
    // The peer has closed. QUIC forbids sending in this state, so this path goes to finish() and
    // not to fail_with(), which would send a close of its own. peer_close_ is set first, so that
    // whoever finish() wakes can read it. The reason is copied because ccerr only points at it.
    if (rv == NGTCP2_ERR_DRAINING) {
      ngtcp2_connection_close_error ccerr;
      ngtcp2_conn_get_connection_close_error(conn_, &ccerr);
      PeerClose pc;
      pc.application = ccerr.type == NGTCP2_CONNECTION_CLOSE_ERROR_CODE_TYPE_APPLICATION;
      pc.code = ccerr.error_code;
      if (ccerr.reason) pc.reason.assign(reinterpret_cast<const char*>(ccerr.reason), ccerr.reasonlen);
      peer_close_ = pc;
      finish(describe_peer_close(pc));
      return;
    }
    // The transport asks for the connection to be dropped silently, so no close packet is sent
    // here either.
    if (rv == NGTCP2_ERR_DROP_CONN) {
      finish(ngtcp2_strerror(rv));
      return;
    }
    fail_with(rv);
    return;
  }
}

// A pacing time less than this far off lets the next packet go at once.
constexpr ngtcp2_tstamp kPacingSlack = NGTCP2_MILLISECONDS;

// Every flush that writes a packet sets a pacing time a few microseconds off,
// which the transport lets pass once its expiry is handled. Handled here, that
// costs no timer wake-up; an expiry not yet due is left alone, and what may go
// now goes out in a second flush.
void QuicConnection::settle() {
  flush();
  if (is_closed()) return;
  const ngtcp2_tstamp now = now_ts();
  // With a slack of one millisecond, a pacing time 40 microseconds away is handled at once, while
  // an expiry 25 milliseconds away is left to arm_timer().
  if (ngtcp2_conn_get_expiry(conn_) <= now + kPacingSlack) {
    if (!handle_expiry(now)) return;
    flush();
  }
  arm_timer();
}

// Lets code running inside an ngtcp2 callback, such as a frame handler that replies, ask for a
// flush without re-entering the transport. With no turn open, three sends in a row post one
// settle.
void QuicConnection::settle_soon() {
  if (endpoint_->settle_at_turn_end(shared_from_this())) return;
  if (settle_posted_) return;
  settle_posted_ = true;
  asio::post(endpoint_->strand(), [self = shared_from_this()] {
    // Cleared before settling, so that a request made during settle() posts a new one and is not
    // lost.
    self->settle_posted_ = false;
    self->settle();
  });
}

void QuicConnection::wake(const std::shared_ptr<Waiter>& waiter) {
  if (!endpoint_->at_turn_end([waiter] { waiter->wake_here(); })) waiter->wake();
}

// The waiter lists hold weak pointers, so a coroutine that has gone away is skipped. Streams are
// not marked closed here: a reader woken by the end of the connection learns of it from
// close_reason().
void QuicConnection::wake_all() {
  for (auto& [id, s] : streams_)
    if (s->reader) wake(s->reader);
  for (auto& w : stream_waiters_)
    if (auto p = w.lock()) wake(p);
  stream_waiters_.clear();
  for (auto& w : state_waiters_)
    if (auto p = w.lock()) wake(p);
  state_waiters_.clear();
}

// After the end nothing would wake a newly queued waiter, since finish() has already run
// wake_all(), so it is woken at once. Credit is not checked here: call this straight after
// open_stream() returned nullptr, on the strand.
void QuicConnection::wait_for_stream(std::shared_ptr<Waiter> waiter) {
  if (is_closed()) return waiter->wake();
  stream_waiters_.push_back(std::move(waiter));
}

void QuicConnection::wait_for_state(std::shared_ptr<Waiter> waiter) {
  if (is_closed() || handshake_done_) return waiter->wake();
  state_waiters_.push_back(std::move(waiter));
}

// Goes in order of stream id, so a lower id is drained first unless it is in `blocked`. The
// pointer is borrowed from streams_.
QuicStream* QuicConnection::next_output(const std::vector<std::int64_t>& blocked) {
  for (auto& [id, s] : streams_) {
    if (s->has_output() && std::find(blocked.begin(), blocked.end(), id) == blocked.end()) return s.get();
  }
  return nullptr;
}

// Packets go out in runs of equal size (the last of a run may be shorter),
// each run in one send.
void QuicConnection::flush() {
  if (is_closed()) return;
  const std::size_t max = ngtcp2_conn_get_path_max_tx_udp_payload_size(conn_);
  // With packets of up to 1200 bytes, 65000 / 1200 allows 54 per send, or kMaxSendBatch if that is
  // lower. The floor of 1 covers a packet size above 65000, where the division gives 0.
  const std::size_t per_send = std::max<std::size_t>(1, std::min(UdpEndpoint::kMaxSendBatch, 65000 / max));
  if (tx_.size() < per_send * max) tx_.resize(per_send * max);
  std::size_t used = 0;     // bytes of tx_ holding the current run
  std::size_t segment = 0;  // the size of the run's packets
  auto send_run = [&] {
    if (used) endpoint_->send(remote_, std::span(tx_.data(), used), segment);
    used = 0;
    segment = 0;
  };
  ngtcp2_path_storage ps;
  ngtcp2_path_storage_zero(&ps);
  ngtcp2_pkt_info pi{};
  const ngtcp2_tstamp ts = now_ts();
  // Lasts for this flush only, so a stream held back by flow control is tried again in the next
  // one.
  std::vector<std::int64_t> blocked;
  // The bound counts passes, not packets: a refused stream or a packet still being filled also
  // uses one up.
  for (int round = 0; round < 4096; ++round) {
    QuicStream* s = next_output(blocked);
    // An id of -1 means no stream data; the call can still write acknowledgements, handshake data
    // and the like, and finishes a packet left open by earlier passes.
    std::int64_t sid = -1;
    ngtcp2_vec vec{};
    std::size_t nvec = 0;
    // MORE keeps a packet open so that several streams can share it. Two short replies take one
    // pass each and return WRITE_MORE, a third pass without a stream completes the packet and
    // returns its size, and a fourth returns 0. Until a packet is complete `used` does not move,
    // so each pass hands ngtcp2 the same buffer, as it requires.
    std::uint32_t flags = NGTCP2_WRITE_STREAM_FLAG_MORE;
    if (s) {
      sid = s->id;
      vec.base = s->out.data() + s->out_sent;
      vec.len = s->out.size() - s->out_sent;
      nvec = 1;
      if (s->out_fin) flags |= NGTCP2_WRITE_STREAM_FLAG_FIN;
    }
    ngtcp2_ssize accepted = -1;
    ngtcp2_ssize n = ngtcp2_conn_writev_stream(conn_, &ps.path, &pi, tx_.data() + used, max, &accepted, flags, sid,
                                               nvec ? &vec : nullptr, nvec, ts);
    // -1 means no stream frame was written, whereas 0 is a real result: a frame that carries only
    // the end of the stream. The end counts as sent only once the last byte has been accepted too.
    auto take = [&] {
      if (!s || accepted < 0) return;
      s->out_sent += static_cast<std::size_t>(accepted);
      if (s->out_fin && s->out_sent == s->out.size()) s->fin_sent = true;
    };
    if (n < 0) {
      // These concern one stream, not the connection. Without the entry in `blocked`,
      // next_output() would offer the same stream again on each pass and starve the rest.
      if (n == NGTCP2_ERR_STREAM_DATA_BLOCKED || n == NGTCP2_ERR_STREAM_SHUT_WR ||
          n == NGTCP2_ERR_STREAM_NOT_FOUND) {
        blocked.push_back(sid);
        continue;
      }
      if (n == NGTCP2_ERR_WRITE_MORE) {
        take();
        continue;
      }
      // Packets already written go out before the close that fail_with() sends.
      send_run();
      fail_with(static_cast<int>(n));
      return;
    }
    take();
    // Nothing is left to say, or congestion control or pacing allows no more for now.
    if (n == 0) break;
    const auto size = static_cast<std::size_t>(n);
    if (segment != 0 && size > segment) {
      // Larger than the run's packets: it starts a run of its own.
      const std::size_t run = used;
      used = 0;
      endpoint_->send(remote_, std::span(tx_.data(), run), segment);
      std::memmove(tx_.data(), tx_.data() + run, size);
    }
    if (segment == 0) segment = size;
    used += size;
    // A shorter packet can only be the last of its run: packets of 1200, 1200 and 700 bytes go out
    // as 3100 bytes with a segment of 1200. The run also ends when another packet of `max` bytes
    // would not fit in tx_.
    if (size < segment || used + max > tx_.size()) send_run();
  }
  send_run();
  // Pace only once a round trip has been measured: before that the transport
  // paces by its initial guess of 333 ms, which held each side's next flight
  // of the handshake back by tens of milliseconds.
  ngtcp2_conn_stat stat;
  ngtcp2_conn_get_conn_stat(conn_, &stat);
  if (stat.first_rtt_sample_ts != UINT64_MAX) ngtcp2_conn_update_pkt_tx_time(conn_, ts);
}

// The timer is left alone while it would fire no later than the new expiry:
// firing early only finds nothing due and arms again.
void QuicConnection::arm_timer() {
  if (is_closed()) return;
  const ngtcp2_tstamp expiry = ngtcp2_conn_get_expiry(conn_);
  // The transport has nothing scheduled, so a pending wait is cancelled.
  if (expiry == UINT64_MAX) {
    if (timer_at_ != UINT64_MAX) timer_.cancel();
    timer_at_ = UINT64_MAX;
    return;
  }
  if (timer_at_ <= expiry) return;
  timer_at_ = expiry;
  // Moving the expiry cancels the earlier wait, whose handler then gets an error code and does
  // nothing. The new handler owns a reference, so an armed timer keeps the connection alive until
  // it fires or finish() cancels it.
  timer_.expires_at(std::chrono::steady_clock::time_point(std::chrono::nanoseconds(expiry)));
  timer_.async_wait([self = shared_from_this()](const asio::error_code& ec) {
    if (!ec) self->endpoint_->turn([&] { self->on_timer(); });
  });
}

void QuicConnection::on_timer() {
  // Nothing is pending any more. Left at its old value, this would make arm_timer() believe that a
  // timer is still running and never arm one again.
  timer_at_ = UINT64_MAX;
  if (is_closed()) return;
  if (handle_expiry(now_ts())) settle();
}

bool QuicConnection::handle_expiry(ngtcp2_tstamp now) {
  int rv = ngtcp2_conn_handle_expiry(conn_, now);
  // QUIC ends an idle connection silently, so no close is sent; other errors go through
  // fail_with(), which tells the peer.
  if (rv == NGTCP2_ERR_IDLE_CLOSE) {
    finish("timed out");
    return false;
  }
  if (rv != 0) {
    fail_with(rv);
    return false;
  }
  return true;
}

std::string QuicConnection::handshake_failure_text(int liberr) const {
  // Our own refusal comes first: the TLS library knows only the generic error that verify_peer
  // returned, while refusal_ holds the actual reason.
  if (refusal_) return *refusal_;
  if (liberr == NGTCP2_ERR_CRYPTO) {
    int tls_error = ngtcp2_conn_get_tls_error(conn_);
    if (tls_error != 0) return std::string("TLS handshake failed: ") + gnutls_strerror(tls_error);
    return "TLS handshake failed";
  }
  return ngtcp2_strerror(liberr);
}

// Best effort: if the transport writes nothing, the peer is not told, and the callers end the
// connection all the same.
void QuicConnection::send_close(const ngtcp2_connection_close_error& ccerr) {
  std::array<std::uint8_t, 1500> buf;
  ngtcp2_path_storage ps;
  ngtcp2_path_storage_zero(&ps);
  ngtcp2_pkt_info pi{};
  ngtcp2_ssize n = ngtcp2_conn_write_connection_close(conn_, &ps.path, &pi, buf.data(), buf.size(), &ccerr, now_ts());
  if (n > 0) endpoint_->send(remote_, std::span(buf.data(), static_cast<std::size_t>(n)));
}

void QuicConnection::fail_with(int liberr) {
  if (is_closed()) return;
  ngtcp2_connection_close_error ccerr;
  ngtcp2_connection_close_error_default(&ccerr);
  // A TLS failure is sent as its alert, which the peer sees as 0x100 plus the alert number, the
  // form describe_peer_close() reads.
  if (liberr == NGTCP2_ERR_CRYPTO)
    ngtcp2_connection_close_error_set_transport_error_tls_alert(&ccerr, ngtcp2_conn_get_tls_alert(conn_), nullptr, 0);
  else
    ngtcp2_connection_close_error_set_transport_error_liberr(&ccerr, liberr, nullptr, 0);
  send_close(ccerr);
  finish(handshake_failure_text(liberr));
}

void QuicConnection::close_now(std::uint64_t code, std::string_view reason) {
  if (is_closed()) return;
  ngtcp2_connection_close_error ccerr;
  ngtcp2_connection_close_error_default(&ccerr);
  ngtcp2_connection_close_error_set_application_error(
      &ccerr, code, reinterpret_cast<const std::uint8_t*>(reason.data()), reason.size());
  send_close(ccerr);
  // Code 7 with the reason "bye" reads "closed (code 7): bye"; with an empty reason the colon is
  // left out.
  finish("closed (code " + std::to_string(code) + ")" + (reason.empty() ? "" : ": " + std::string(reason)));
}

void QuicConnection::drop(std::string reason) { finish(std::move(reason)); }

// The reason is set before anyone is woken, so a woken coroutine already finds the connection
// closed. The lock is released before wake_all(), because is_closed() takes it too. conn_ is not
// freed here: this can run inside an ngtcp2 callback, and receive() still uses conn_ after the
// read returns.
void QuicConnection::finish(std::string reason) {
  {
    MutexLock lock(mu_);
    // The first reason stands; later calls change nothing.
    if (close_reason_) return;
    close_reason_ = std::move(reason);
  }
  timer_.cancel();
  timer_at_ = UINT64_MAX;
  for (const Bytes& cid : routes_) endpoint_->remove_route(cid);
  routes_.clear();
  wake_all();
}

protocol::Result<std::shared_ptr<QuicStream>> QuicConnection::open_stream() {
  if (auto reason = close_reason()) return fail(*reason);
  std::int64_t id = -1;
  int rv = ngtcp2_conn_open_bidi_stream(conn_, &id, nullptr);
  // Being out of credit is not a failure: the result succeeds with a null pointer, which callers
  // have to tell apart from an error.
  if (rv == NGTCP2_ERR_STREAM_ID_BLOCKED) return std::shared_ptr<QuicStream>();
  if (rv != 0) return fail(ngtcp2_strerror(rv));
  auto s = std::make_shared<QuicStream>();
  s->id = id;
  streams_[id] = s;
  return s;
}

void QuicConnection::send(QuicStream& stream, Bytes data, bool fin) {
  // Data for a closed stream, or after the end was queued, is dropped without an error.
  if (stream.closed || stream.out_fin) return;
  if (stream.out.empty())
    stream.out = std::move(data);  // a whole reply or request: no copy
  else
    stream.out.insert(stream.out.end(), data.begin(), data.end());
  stream.out_fin = fin;
  settle_soon();
}

void QuicConnection::abandon(QuicStream& stream) {
  if (stream.closed || is_closed()) return;
  // The stream stays in streams_ until the transport reports it closed through on_stream_close;
  // settling gets the reset to the peer.
  ngtcp2_conn_shutdown_stream(conn_, stream.id, 0);
  settle_soon();
}

ngtcp2_conn* QuicConnection::get_conn(ngtcp2_crypto_conn_ref* ref) {
  return static_cast<QuicConnection*>(ref->user_data)->conn_;
}

// Called by GnuTLS during the handshake; anything but 0 aborts it, and refusal_ keeps the reason
// for handshake_failure_text(). Both roles demand a certificate. The chain is copied, since GnuTLS
// owns the originals, and stored only after check_ accepts it, so peer_certificates() never shows
// a refused one. check_ runs without mu_ held.
int QuicConnection::verify_peer(gnutls_session_t session) {
  auto* ref = static_cast<ngtcp2_crypto_conn_ref*>(gnutls_session_get_ptr(session));
  auto* self = static_cast<QuicConnection*>(ref->user_data);
  unsigned count = 0;
  const gnutls_datum_t* certs = gnutls_certificate_get_peers(session, &count);
  std::vector<Bytes> chain;
  for (unsigned i = 0; i < count; ++i) chain.emplace_back(certs[i].data, certs[i].data + certs[i].size);
  // The server has sent its extensions before its certificate, so the protocol
  // it agreed is known here; without "zelk/1" the handshake ends with the
  // no_application_protocol alert.
  if (self->role_ == TlsRole::client) {
    if (auto st = check_agreed_alpn(session); !st) {
      self->refusal_ = st.error();
      return GNUTLS_E_NO_APPLICATION_PROTOCOL;
    }
  }
  if (chain.empty()) {
    self->refusal_ = "certificate refused: no certificate";
    return GNUTLS_E_CERTIFICATE_ERROR;
  }
  if (auto st = self->check_(session, chain); !st) {
    self->refusal_ = "certificate refused: " + st.error();
    return GNUTLS_E_CERTIFICATE_ERROR;
  }
  MutexLock lock(self->mu_);
  self->peer_chain_ = std::move(chain);
  return 0;
}

int QuicConnection::on_recv_stream_data(ngtcp2_conn* conn, std::uint32_t flags, std::int64_t id, std::uint64_t,
                                        const std::uint8_t* data, std::size_t len, void* user, void*) {
  auto* self = static_cast<QuicConnection*>(user);
  // Credit is returned as soon as bytes arrive, even for an unknown stream or data that will be
  // ignored; otherwise the shared connection window would run dry. With a window of 1000,
  // receiving 300 bytes raises the limit to 1300.
  ngtcp2_conn_extend_max_stream_offset(conn, id, len);
  ngtcp2_conn_extend_max_offset(conn, len);
  auto it = self->streams_.find(id);
  if (it == self->streams_.end()) return 0;
  QuicStream& s = *it->second;
  // Taken before feeding, to recognise the call that completes the frame: a reader is woken then
  // and at the peer's end of stream, not for each piece. Bytes after a complete frame are
  // discarded.
  const bool was_done = s.in.done();
  if (!was_done) s.in.feed(std::span(data, len));
  if (flags & NGTCP2_STREAM_DATA_FLAG_FIN) s.in_fin = true;
  // The frame is complete but the peer has not ended its half, so receive() will ask it to stop.
  if (s.in.done() && !s.in_fin) self->stop_reading_.push_back(id);
  if (s.reader && ((s.in.done() && !was_done) || (flags & NGTCP2_STREAM_DATA_FLAG_FIN))) self->wake(s.reader);
  if (s.in.done() && !s.handled && self->on_frame_) {
    // Set before the call, so that a later piece or a separate end of stream does not deliver the
    // same frame twice.
    s.handled = true;
    self->on_frame_(it->second);
  }
  return 0;
}

int QuicConnection::on_stream_open(ngtcp2_conn*, std::int64_t id, void* user) {
  auto* self = static_cast<QuicConnection*>(user);
  auto s = std::make_shared<QuicStream>();
  s->id = id;
  if (self->role_ == TlsRole::client) {
    // The Core opens no streams towards the app; refuse any it tries.
    self->stop_reading_.push_back(id);
    // Makes send() ignore anything queued on this stream.
    s->out_fin = true;
  }
  self->streams_[id] = s;
  return 0;
}

int QuicConnection::on_stream_close(ngtcp2_conn* conn, std::uint32_t, std::int64_t id, std::uint64_t, void* user,
                                    void*) {
  auto* self = static_cast<QuicConnection*>(user);
  if (auto it = self->streams_.find(id); it != self->streams_.end()) {
    // Others may still hold the stream after it leaves the map; the flag makes send() and
    // abandon() on it do nothing.
    it->second->closed = true;
    if (it->second->reader) self->wake(it->second->reader);
    self->streams_.erase(it);
  }
  // Give the peer its stream back; the credit is not renewed on its own.
  if (!ngtcp2_conn_is_local_stream(conn, id) && ngtcp2_is_bidi_stream(id)) ngtcp2_conn_extend_max_streams_bidi(conn, 1);
  return 0;
}

int QuicConnection::on_stream_reset(ngtcp2_conn*, std::int64_t id, std::uint64_t, std::uint64_t code, void* user,
                                    void*) {
  auto* self = static_cast<QuicConnection*>(user);
  if (auto it = self->streams_.find(id); it != self->streams_.end()) {
    // Only the code is recorded; the stream remains in the map until on_stream_close.
    it->second->reset_code = code;
    if (it->second->reader) self->wake(it->second->reader);
  }
  return 0;
}

// Wakes as many stream waiters as there is credit, in the order they came.
int QuicConnection::on_extend_max_streams(ngtcp2_conn* conn, std::uint64_t, void* user) {
  auto* self = static_cast<QuicConnection*>(user);
  std::uint64_t left = ngtcp2_conn_get_streams_bidi_left(conn);
  while (left > 0 && !self->stream_waiters_.empty()) {
    std::shared_ptr<Waiter> w = self->stream_waiters_.front().lock();
    self->stream_waiters_.pop_front();
    // A waiter that has gone away uses up no credit: with 2 streams left and the second of three
    // waiters gone, the first and third are woken. The credit is not reserved for them; each has
    // to call open_stream() again.
    if (!w) continue;
    self->wake(w);
    --left;
  }
  return 0;
}

int QuicConnection::on_handshake_completed(ngtcp2_conn*, void* user) {
  static_cast<QuicConnection*>(user)->handshake_done_ = true;
  return 0;
}

int QuicConnection::on_handshake_confirmed(ngtcp2_conn*, void* user) {
  auto* self = static_cast<QuicConnection*>(user);
  // Set before the waiters are woken; from here on wait_for_state() wakes its caller at once.
  self->handshake_done_ = true;
  for (auto& w : self->state_waiters_)
    if (auto p = w.lock()) self->wake(p);
  self->state_waiters_.clear();
  return 0;
}

void QuicConnection::on_rand(std::uint8_t* dest, std::size_t len, const ngtcp2_rand_ctx*) {
  gnutls_rnd(GNUTLS_RND_RANDOM, dest, len);
}

int QuicConnection::on_new_connection_id(ngtcp2_conn*, ngtcp2_cid* cid, std::uint8_t* token, std::size_t cidlen,
                                         void* user) {
  auto* self = static_cast<QuicConnection*>(user);
  cid->datalen = cidlen;
  gnutls_rnd(GNUTLS_RND_NONCE, cid->data, cidlen);
  gnutls_rnd(GNUTLS_RND_NONCE, token, NGTCP2_STATELESS_RESET_TOKENLEN);
  Bytes key = cid_bytes(*cid);
  // Noted in routes_ as well as at the endpoint: packets to the new id need the route, and
  // finish() removes only those listed here.
  self->routes_.push_back(key);
  self->endpoint_->add_route(key, self->weak_from_this());
  return 0;
}

// The peer has retired this id, so it leaves both places that on_new_connection_id put it in.
int QuicConnection::on_remove_connection_id(ngtcp2_conn*, const ngtcp2_cid* cid, void* user) {
  auto* self = static_cast<QuicConnection*>(user);
  Bytes key = cid_bytes(*cid);
  self->endpoint_->remove_route(key);
  std::erase(self->routes_, key);
  return 0;
}

}  // namespace korvend
