#include "stand_in/quic_server.h"

#include <gnutls/abstract.h>
#include <gnutls/crypto.h>
#include <gnutls/x509.h>

#include <cstring>
#include <future>

#include "korvend/quic/frame_reader.h"
#include "korvend/quic/identity.h"
#include "korvend/quic/quic_connection.h"
#include "korvend/quic/udp_endpoint.h"
#include "korvend/quic/verifier.h"

namespace stand_in {
namespace {

using korvend::QuicConnection;
using korvend::QuicStream;
using protocol::Bytes;
using protocol::fail;

// The chain starts with the server's own certificate. public_key keeps its default for a P-256
// certificate, which has no Ed25519 key to report.
struct ServerCert {
  std::vector<Bytes> chain;
  protocol::SecretBytes key;
  protocol::Ed25519Key public_key{};
};

std::array<std::uint8_t, 32> random_seed() {
  std::array<std::uint8_t, 32> seed;
  gnutls_rnd(GNUTLS_RND_RANDOM, seed.data(), seed.size());
  return seed;
}

protocol::Result<Bytes> export_der(gnutls_x509_crt_t crt) {
  gnutls_datum_t out{};
  if (int rv = gnutls_x509_crt_export2(crt, GNUTLS_X509_FMT_DER, &out); rv < 0) return fail(gnutls_strerror(rv));
  // Copied before the free below, because GnuTLS allocated the buffer and leaves it to the caller.
  Bytes der(out.data, out.data + out.size);
  gnutls_free(out.data);
  return der;
}

// A fresh certificate for `key` under `cn`, signed by the issuer (itself when null).
int build_cert(gnutls_x509_crt_t crt, gnutls_x509_privkey_t key, const char* cn, bool ca, gnutls_x509_crt_t issuer,
               gnutls_x509_privkey_t issuer_key, const Bytes& extension = {}) {
  // Both certificates of a chain name the same issuer, the CA one being self-signed, so their
  // serials must differ: 2 and 3.
  unsigned char serial[] = {static_cast<unsigned char>(ca ? 2 : 3)};
  const unsigned char key_id[] = {1, 2, 3, 4};
  // Each step runs only while rv is not negative, so the first GnuTLS error is the one returned.
  int rv = gnutls_x509_crt_set_version(crt, 3);
  if (rv >= 0) rv = gnutls_x509_crt_set_serial(crt, serial, sizeof serial);
  if (rv >= 0) rv = gnutls_x509_crt_set_activation_time(crt, 157766400);
  if (rv >= 0) rv = gnutls_x509_crt_set_expiration_time(crt, 4102444800);
  if (rv >= 0) rv = gnutls_x509_crt_set_dn_by_oid(crt, GNUTLS_OID_X520_COMMON_NAME, 0, cn, std::strlen(cn));
  if (rv >= 0) rv = gnutls_x509_crt_set_key(crt, key);
  if (rv >= 0 && ca) rv = gnutls_x509_crt_set_subject_key_id(crt, key_id, sizeof key_id);
  if (rv >= 0 && ca) rv = gnutls_x509_crt_set_basic_constraints(crt, 1, -1);
  // The final 0 marks the extension as not critical, so a reader that does not know the OID may
  // still accept the certificate.
  if (rv >= 0 && !extension.empty())
    rv = gnutls_x509_crt_set_extension_by_oid(crt, "1.3.6.1.4.1.55555.1", extension.data(), extension.size(), 0);
  // Signing comes last because the signature covers the fields set above. Ed25519 goes with
  // SHA-512.
  if (rv >= 0) rv = gnutls_x509_crt_sign2(crt, issuer ? issuer : crt, issuer ? issuer_key : key, GNUTLS_DIG_SHA512, 0);
  return rv;
}

// An end-entity certificate for the identity's key, issued by a second
// certificate; gives both.
protocol::Result<std::vector<Bytes>> issued_by_intermediate(const korvend::DeviceIdentity& id) {
  // Only the key of this identity is used; its certificate is built anew below, with the CA
  // constraint and key id.
  auto issuer = korvend::make_device_identity(random_seed(), "zelk-intermediate");
  if (!issuer) return issuer.failure();
  gnutls_x509_crt_t crt, issuer_crt;
  gnutls_x509_privkey_t key, issuer_key;
  gnutls_x509_crt_init(&crt);
  gnutls_x509_crt_init(&issuer_crt);
  gnutls_x509_privkey_init(&key);
  gnutls_x509_privkey_init(&issuer_key);
  auto v1 = korvend::pkcs8_v1_of(id.key_der);
  auto issuer_v1 = korvend::pkcs8_v1_of(issuer->key_der);
  // kd and ikd only point into v1 and issuer_v1, which must therefore outlive both imports.
  gnutls_datum_t kd{v1->data(), static_cast<unsigned>(v1->size())};
  gnutls_datum_t ikd{issuer_v1->data(), static_cast<unsigned>(issuer_v1->size())};
  int rv = gnutls_x509_privkey_import_pkcs8(key, &kd, GNUTLS_X509_FMT_DER, nullptr, GNUTLS_PKCS_PLAIN);
  if (rv >= 0) rv = gnutls_x509_privkey_import_pkcs8(issuer_key, &ikd, GNUTLS_X509_FMT_DER, nullptr, GNUTLS_PKCS_PLAIN);
  if (rv >= 0) rv = build_cert(issuer_crt, issuer_key, "zelk-intermediate", true, nullptr, nullptr);
  if (rv >= 0) rv = build_cert(crt, key, "zelk-core", false, issuer_crt, issuer_key);
  // Both results are worked out before the handles are freed and examined only afterwards, so
  // success and failure share one cleanup path. The text "no issuer" does not reach the caller,
  // since der has failed too and is returned first.
  protocol::Result<Bytes> der = rv < 0 ? protocol::Result<Bytes>(fail(gnutls_strerror(rv))) : export_der(crt);
  protocol::Result<Bytes> issuer_der = rv < 0 ? protocol::Result<Bytes>(fail("no issuer")) : export_der(issuer_crt);
  gnutls_x509_privkey_deinit(key);
  gnutls_x509_privkey_deinit(issuer_key);
  gnutls_x509_crt_deinit(issuer_crt);
  gnutls_x509_crt_deinit(crt);
  if (!der) return der.failure();
  if (!issuer_der) return issuer_der.failure();
  // The end-entity certificate goes first and its issuer second, the order TLS uses for a chain.
  return std::vector<Bytes>{std::move(*der), std::move(*issuer_der)};
}

// A certificate for the identity's key with an extension holding the key
// header followed by `key`.
protocol::Result<Bytes> with_key_header_extension(const korvend::DeviceIdentity& id, const protocol::Ed25519Key& key) {
  gnutls_x509_crt_t crt;
  gnutls_x509_privkey_t private_key;
  gnutls_x509_crt_init(&crt);
  gnutls_x509_privkey_init(&private_key);
  auto v1 = korvend::pkcs8_v1_of(id.key_der);
  gnutls_datum_t kd{v1->data(), static_cast<unsigned>(v1->size())};
  // An OCTET STRING's tag and length: the 12 header bytes and the 32 key bytes make 44.
  Bytes ext = {0x04, 44};
  ext.insert(ext.end(), std::begin(korvend::kEd25519KeyHeader), std::end(korvend::kEd25519KeyHeader));
  ext.insert(ext.end(), key.begin(), key.end());
  int rv = gnutls_x509_privkey_import_pkcs8(private_key, &kd, GNUTLS_X509_FMT_DER, nullptr, GNUTLS_PKCS_PLAIN);
  if (rv >= 0) rv = build_cert(crt, private_key, "zelk-core", false, nullptr, nullptr, ext);
  protocol::Result<Bytes> der = rv < 0 ? protocol::Result<Bytes>(fail(gnutls_strerror(rv))) : export_der(crt);
  gnutls_x509_privkey_deinit(private_key);
  gnutls_x509_crt_deinit(crt);
  return der;
}

// One DER element at the start of `der`: its header's size and the element's whole size.
struct Element {
  std::size_t header = 0, size = 0;
};

// Reads the tag as one byte without checking it. Gives nullopt for a header cut short, for the
// indefinite length 0x80, for more than three length digits and for an element that runs past
// `der`. For example, 30 82 01 05 has two digits, so the length is 261, the header 4 and the whole
// size 265.
std::optional<Element> element_at(std::span<const std::uint8_t> der) {
  if (der.size() < 2) return std::nullopt;
  std::size_t length = der[1], header = 2;
  if (length & 0x80) {
    const std::size_t digits = length & 0x7f;
    if (digits == 0 || digits > 3 || der.size() < 2 + digits) return std::nullopt;
    length = 0;
    for (std::size_t i = 0; i < digits; ++i) length = length << 8 | der[2 + i];
    header += digits;
  }
  // The checks above ensure that header is at most der.size(), so the subtraction cannot wrap;
  // adding length to header instead would need its own overflow check.
  if (der.size() - header < length) return std::nullopt;
  return Element{header, header + length};
}

// A SEQUENCE around `content`, its length in the shortest form.
Bytes sequence_of(const Bytes& content) {
  Bytes out = {0x30};
  const std::size_t n = content.size();
  if (n < 0x80) {
    out.push_back(static_cast<std::uint8_t>(n));
  } else if (n < 0x100) {
    out.insert(out.end(), {0x81, static_cast<std::uint8_t>(n)});
  } else {
    // Two length bytes hold contents of up to 65535 bytes; 300, for example, is written as 82 01
    // 2c.
    out.insert(out.end(), {0x82, static_cast<std::uint8_t>(n >> 8), static_cast<std::uint8_t>(n)});
  }
  out.insert(out.end(), content.begin(), content.end());
  return out;
}

// The certificate with the to-be-signed part's element `from` replaced by `to`
// (the signature then no longer fits, which nobody here checks).
protocol::Result<Bytes> replace_in_tbs(std::span<const std::uint8_t> cert, const Bytes& from, const Bytes& to) {
  auto outer = element_at(cert);
  if (!outer) return fail("not DER");
  auto body = cert.subspan(outer->header, outer->size - outer->header);
  auto tbs = element_at(body);
  if (!tbs) return fail("no tbsCertificate");
  Bytes fields;
  bool replaced = false;
  // Walks the top-level fields and compares each one whole, so a copy of `from` nested inside an
  // extension is left alone.
  for (auto rest = body.subspan(tbs->header, tbs->size - tbs->header); !rest.empty();) {
    auto field = element_at(rest);
    if (!field) return fail("bad tbsCertificate field");
    auto bytes = rest.first(field->size);
    if (std::equal(bytes.begin(), bytes.end(), from.begin(), from.end())) {
      fields.insert(fields.end(), to.begin(), to.end());
      replaced = true;
    } else {
      fields.insert(fields.end(), bytes.begin(), bytes.end());
    }
    rest = rest.subspan(field->size);
  }
  if (!replaced) return fail("no such field");
  // Both enclosing lengths are written anew because `to` may differ in size: the 44-byte key field
  // becomes 45 or 46 bytes in the impostor forms. What follows the to-be-signed part is copied as
  // it was.
  Bytes whole = sequence_of(fields);
  whole.insert(whole.end(), body.begin() + tbs->size, body.end());
  return sequence_of(whole);
}

}  // namespace

// Gives a certificate whose real key field has an unusual encoding while an extension holds
// `decoy` in the usual one. A reader that searches for the header bytes thus finds the decoy, not
// the key the server signs with. Forms other than the two handled here fail.
protocol::Result<Bytes> impostor_certificate(const korvend::DeviceIdentity& id, Certificate form,
                                             const protocol::Ed25519Key& decoy) {
  auto der = with_key_header_extension(id, decoy);
  if (!der) return der.failure();
  Bytes canonical(std::begin(korvend::kEd25519KeyHeader), std::end(korvend::kEd25519KeyHeader));
  canonical.insert(canonical.end(), id.public_key.begin(), id.public_key.end());
  Bytes odd;
  if (form == Certificate::long_form_key) {
    // The same 42 bytes of content, with their length written as 81 2a instead of 2a; `begin() +
    // 2` skips the original tag and length.
    odd = {0x30, 0x81, 0x2a};
    odd.insert(odd.end(), canonical.begin() + 2, canonical.end());
  } else if (form == Certificate::null_key_parameters) {
    // The added NULL (05 00) makes both lengths around it grow by two: the algorithm's from 05 to
    // 07 and the outer one from 2a to 2c.
    odd = {0x30, 0x2c, 0x30, 0x07, 0x06, 0x03, 0x2b, 0x65, 0x70, 0x05, 0x00, 0x03, 0x21, 0x00};
    odd.insert(odd.end(), id.public_key.begin(), id.public_key.end());
  } else {
    return fail("not an impostor form");
  }
  return replace_in_tbs(*der, canonical, odd);
}

namespace {

// Self-signed with a key generated here, so neither the seed nor the decoy of the options plays a
// part.
protocol::Result<ServerCert> p256_cert() {
  gnutls_x509_crt_t crt;
  gnutls_x509_privkey_t key;
  gnutls_x509_crt_init(&crt);
  gnutls_x509_privkey_init(&key);
  const char cn[] = "zelk-core";
  unsigned char serial[] = {1};
  int rv = gnutls_x509_privkey_generate(key, GNUTLS_PK_ECDSA, GNUTLS_CURVE_TO_BITS(GNUTLS_ECC_CURVE_SECP256R1), 0);
  if (rv >= 0) rv = gnutls_x509_crt_set_version(crt, 3);
  if (rv >= 0) rv = gnutls_x509_crt_set_serial(crt, serial, sizeof serial);
  if (rv >= 0) rv = gnutls_x509_crt_set_activation_time(crt, 157766400);
  if (rv >= 0) rv = gnutls_x509_crt_set_expiration_time(crt, 4102444800);
  // The length leaves out the terminating zero, which would otherwise become part of the name.
  if (rv >= 0) rv = gnutls_x509_crt_set_dn_by_oid(crt, GNUTLS_OID_X520_COMMON_NAME, 0, cn, sizeof cn - 1);
  if (rv >= 0) rv = gnutls_x509_crt_set_key(crt, key);
  if (rv >= 0) rv = gnutls_x509_crt_sign2(crt, crt, key, GNUTLS_DIG_SHA256, 0);
  ServerCert out;
  // Starts out null so that the check below can tell whether the export filled it, whichever step
  // failed.
  gnutls_datum_t kd{};
  if (rv >= 0) rv = gnutls_x509_privkey_export2_pkcs8(key, GNUTLS_X509_FMT_DER, nullptr, GNUTLS_PKCS_PLAIN, &kd);
  protocol::Result<Bytes> der = rv < 0 ? protocol::Result<Bytes>(fail(gnutls_strerror(rv))) : export_der(crt);
  if (kd.data) {
    out.key.assign(kd.data, kd.data + kd.size);
    gnutls_free(kd.data);
  }
  gnutls_x509_privkey_deinit(key);
  gnutls_x509_crt_deinit(crt);
  if (!der) return der.failure();
  out.chain.push_back(std::move(*der));
  return out;
}

// Apart from P-256, every form keeps the private and public key of the seed's identity and changes
// only the chain. Without a seed, each call gives a new identity.
protocol::Result<ServerCert> make_cert(const Options& options) {
  if (options.certificate == Certificate::p256) return p256_cert();
  auto seed = options.seed.value_or(random_seed());
  auto id = korvend::make_device_identity(seed, "zelk-core");
  if (!id) return id.failure();
  ServerCert out{{id->cert_der}, id->key_der, id->public_key};
  if (options.certificate == Certificate::with_intermediate) {
    auto chain = issued_by_intermediate(*id);
    if (!chain) return fail("intermediate: " + chain.error());
    out.chain = std::move(*chain);
  } else if (options.certificate == Certificate::duplicate_key_header) {
    // Passing the identity's own key puts the same header and key into the certificate twice, once
    // as its key field and once in the extension.
    auto der = with_key_header_extension(*id, id->public_key);
    if (!der) return fail("second key header: " + der.error());
    out.chain = {std::move(*der)};
  } else if (options.certificate != Certificate::ed25519) {
    auto der = impostor_certificate(*id, options.certificate, options.decoy);
    if (!der) return fail("impostor: " + der.error());
    out.chain = {std::move(*der)};
  }
  return out;
}

}  // namespace

// When a step fails, the half-built server is destroyed with no thread to join, so stop returns at
// once.
protocol::Result<std::unique_ptr<QuicServer>> QuicServer::start(Handler handler, Options options) {
  std::unique_ptr<QuicServer> core(new QuicServer());
  core->handler_ = std::move(handler);
  core->options_ = options;
  auto cert = make_cert(options);
  if (!cert) return cert.failure();
  core->key_ = cert->public_key;
  auto creds = korvend::make_tls_credentials(cert->chain, cert->key);
  if (!creds) return creds.failure();
  core->credentials_ = *creds;
  // Port 0 lets the system choose a free port, which local() then reports.
  auto endpoint = korvend::UdpEndpoint::open(core->io_.get_executor(),
                                             asio::ip::udp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
  if (!endpoint) return endpoint.failure();
  core->endpoint_ = *endpoint;
  core->address_ = core->endpoint_->local();
  // Returning the unique_ptr does not move the server itself, so this pointer holds until the
  // destructor, where stop joins the thread first.
  QuicServer* self = core.get();
  // Set before the thread runs, so that the first datagram already finds it.
  core->endpoint_->set_acceptor(
      [self](std::span<const std::uint8_t> datagram, const asio::ip::udp::endpoint& from) { self->accept(datagram, from); });
  // Keeps run() from returning whenever nothing is pending.
  core->work_.emplace(core->io_.get_executor());
  core->thread_ = std::thread([self] { self->io_.run(); });
  return core;
}

QuicServer::~QuicServer() { stop(); }

// Does nothing on a second call or when start never got as far as the thread. It must not run on
// the server thread, which cannot join itself.
void QuicServer::stop() {
  if (!thread_.joinable()) return;
  // This has to finish before io_.stop(): a task still queued then would not run, and the wait for
  // its result would not end.
  run_on_server([this] {
    for (auto& c : connections_) c->drop("server stopped");
    endpoint_->stop();
    return 0;
  });
  work_.reset();
  io_.stop();
  thread_.join();
  // With the thread joined, these can be cleared here without going through the strand.
  connections_.clear();
  clients_.clear();
  endpoint_.reset();
}

// Runs f on the endpoint's strand and blocks for its result; an exception from f is rethrown by
// get(). It needs the server thread to be running. When called on the strand itself, dispatch runs
// the task inline instead of waiting for itself.
template <class F>
auto QuicServer::run_on_server(F f) -> decltype(f()) {
  std::packaged_task<decltype(f())()> task(std::move(f));
  auto result = task.get_future();
  // The task is captured by reference from this stack frame, so the function must wait for it
  // before returning.
  asio::dispatch(endpoint_->strand(), [&task] { task(); });
  return result.get();
}

void QuicServer::set_behaviour(Behaviour behaviour) {
  korvend::MutexLock lock(mu_);
  behaviour_ = std::move(behaviour);
}

// Takes precedence over set_behaviour while set; an empty function brings the fixed behaviour
// back. `choose` is called with mu_ held, so it must not use the setters or counters here.
void QuicServer::set_behaviour_by_request(std::function<Behaviour(std::string_view request_json)> choose) {
  korvend::MutexLock lock(mu_);
  behaviour_by_request_ = std::move(choose);
}

// accept ignores datagrams while this is set, so no new connection is made; on_request does not
// look at it, and open connections are still answered.
void QuicServer::set_stalled(bool stalled) {
  korvend::MutexLock lock(mu_);
  stalled_ = stalled;
}

std::size_t QuicServer::requests() const {
  korvend::MutexLock lock(mu_);
  return requests_;
}

std::size_t QuicServer::replies() const {
  korvend::MutexLock lock(mu_);
  return replies_;
}

// Reports only closes made by the peer, in the order the connections were accepted. Closed
// connections stay listed until stop, after which the result is empty.
std::vector<SeenClose> QuicServer::closes() {
  if (!thread_.joinable()) return {};
  return run_on_server([this] {
    std::vector<SeenClose> out;
    for (auto& c : connections_) {
      if (auto& pc = c->peer_close()) out.push_back({pc->application, pc->code, pc->reason});
    }
    return out;
  });
}

void QuicServer::close_all(std::uint64_t code, std::string_view reason) {
  run_on_server([&] {
    for (auto& c : connections_) c->close_now(code, reason);
    return 0;
  });
}

void QuicServer::accept(std::span<const std::uint8_t> datagram, const asio::ip::udp::endpoint& from) {
  {
    korvend::MutexLock lock(mu_);
    if (stalled_) return;
  }
  std::size_t open = 0;
  // Closed connections stay in the list for closes(), so only open ones count towards the limit.
  for (auto& c : connections_) open += c->is_closed() ? 0 : 1;
  if (open >= options_.max_connections) return;
  auto check = [](gnutls_session_t, std::span<const Bytes> chain) -> protocol::Status {
    if (!korvend::find_ed25519_key(chain.front())) return fail("client certificate does not carry one Ed25519 key");
    return protocol::ok_status();
  };
  // The connection is created below; the callback finds it through this slot.
  auto slot = std::make_shared<std::weak_ptr<QuicConnection>>();
  // The slot is weak so that a callback kept by the connection does not keep that connection
  // alive.
  auto on_frame = [this, slot](const std::shared_ptr<QuicStream>& stream) {
    // Out of the transport's callback before anything is sent.
    asio::post(endpoint_->strand(), [this, slot, stream] {
      // If the connection is gone by now, the frame is dropped.
      if (auto c = slot->lock()) on_request(c, stream);
    });
  };
  auto made = QuicConnection::make_server(endpoint_, datagram, from, credentials_, check, options_.transport,
                                          on_frame, options_.alpn);
  if (!made) return;
  *slot = *made;
  // The slot and the list are filled before the connection starts and gets its first datagram,
  // since callbacks may come from then on.
  connections_.push_back(*made);
  (*made)->start();
  (*made)->on_datagram(datagram, from);
}

// Runs on the strand and calls the handler there, so a handler that blocks holds back the other
// connections too.
void QuicServer::on_request(const std::shared_ptr<QuicConnection>& connection, const std::shared_ptr<QuicStream>& stream) {
  if (connection->is_closed()) return;
  // Such a request reaches neither the handler nor the request count.
  if (stream->in.state() == korvend::FrameReader::State::too_large) {
    connection->abandon(*stream);
    return;
  }
  Bytes body = stream->in.take_body();
  // The certificate is searched only on a connection's first request. The raw pointer can serve as
  // the map key because connections_ keeps the object until stop, so its address is not reused.
  auto [known, fresh] = clients_.try_emplace(connection.get());
  if (fresh) {
    auto chain = connection->peer_certificates();
    if (!chain.empty()) known->second.key = korvend::find_ed25519_key(chain.front()).value_or(protocol::Ed25519Key{});
  }
  const ClientInfo client = known->second;
  Behaviour behaviour;
  {
    // The behaviour is settled on arrival, so a knob changed during the delay does not affect this
    // request. The lock ends before the handler runs, which leaves the handler free to use the
    // knobs.
    korvend::MutexLock lock(mu_);
    behaviour = behaviour_by_request_
                    ? behaviour_by_request_(std::string_view(reinterpret_cast<const char*>(body.data()), body.size()))
                    : behaviour_;
    ++requests_;
  }
  // Called whatever the behaviour, so even a request that gets no reply takes effect in the
  // handler.
  std::string text = handler_(std::string_view(reinterpret_cast<const char*>(body.data()), body.size()), client);
  if (behaviour.delay.count() > 0) {
    // The callback holds the timer, connection and stream, which keeps them alive until it fires.
    // Waiting on a timer leaves the thread free for other requests meanwhile.
    auto timer = std::make_shared<asio::steady_timer>(endpoint_->strand(), behaviour.delay);
    timer->async_wait([this, timer, connection, stream, behaviour, text = std::move(text)](const asio::error_code& ec) {
      if (!ec) reply(connection, stream, behaviour, text);
    });
    return;
  }
  reply(connection, stream, behaviour, std::move(text));
}

void QuicServer::reply(const std::shared_ptr<QuicConnection>& connection, const std::shared_ptr<QuicStream>& stream,
                     const Behaviour& behaviour, std::string text) {
  // Checked again because the connection may have closed during the delay.
  if (connection->is_closed()) return;
  // Malformed replies count too. The count rises before the send, so a client that already has its
  // reply finds it included.
  if (behaviour.reply != Reply::none && behaviour.reply != Reply::close_connection) {
    korvend::MutexLock lock(mu_);
    ++replies_;
  }
  switch (behaviour.reply) {
    case Reply::answer:
      connection->send(*stream, korvend::frame_of(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size())), true);
      break;
    case Reply::none:
      break;
    case Reply::oversized_length:
      // Read as a big-endian length, the first four bytes announce 4194305, one more than 4 MiB,
      // while only two bytes follow.
      connection->send(*stream, Bytes{0x00, 0x40, 0x00, 0x01, '{', '}'}, true);
      break;
    case Reply::raw:
      // Sent as given, without the framing that frame_of adds to an ordinary answer.
      connection->send(*stream, behaviour.raw, true);
      break;
    case Reply::close_connection:
      connection->close_now(behaviour.close_code, behaviour.close_reason);
      break;
  }
}

}  // namespace stand_in
