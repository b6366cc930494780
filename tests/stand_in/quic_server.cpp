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

struct ServerCert {
  std::vector<Bytes> chain;
  Bytes key;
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
  Bytes der(out.data, out.data + out.size);
  gnutls_free(out.data);
  return der;
}

// A fresh certificate for `key` under `cn`, signed by the issuer (itself when null).
int build_cert(gnutls_x509_crt_t crt, gnutls_x509_privkey_t key, const char* cn, bool ca, gnutls_x509_crt_t issuer,
               gnutls_x509_privkey_t issuer_key, const Bytes& extension = {}) {
  unsigned char serial[] = {static_cast<unsigned char>(ca ? 2 : 3)};
  const unsigned char key_id[] = {1, 2, 3, 4};
  int rv = gnutls_x509_crt_set_version(crt, 3);
  if (rv >= 0) rv = gnutls_x509_crt_set_serial(crt, serial, sizeof serial);
  if (rv >= 0) rv = gnutls_x509_crt_set_activation_time(crt, 157766400);
  if (rv >= 0) rv = gnutls_x509_crt_set_expiration_time(crt, 4102444800);
  if (rv >= 0) rv = gnutls_x509_crt_set_dn_by_oid(crt, GNUTLS_OID_X520_COMMON_NAME, 0, cn, std::strlen(cn));
  if (rv >= 0) rv = gnutls_x509_crt_set_key(crt, key);
  if (rv >= 0 && ca) rv = gnutls_x509_crt_set_subject_key_id(crt, key_id, sizeof key_id);
  if (rv >= 0 && ca) rv = gnutls_x509_crt_set_basic_constraints(crt, 1, -1);
  if (rv >= 0 && !extension.empty())
    rv = gnutls_x509_crt_set_extension_by_oid(crt, "1.3.6.1.4.1.55555.1", extension.data(), extension.size(), 0);
  if (rv >= 0) rv = gnutls_x509_crt_sign2(crt, issuer ? issuer : crt, issuer ? issuer_key : key, GNUTLS_DIG_SHA512, 0);
  return rv;
}

// An end-entity certificate for the identity's key, issued by a second
// certificate; gives both.
protocol::Result<std::vector<Bytes>> issued_by_intermediate(const korvend::DeviceIdentity& id) {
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
  gnutls_datum_t kd{v1->data(), static_cast<unsigned>(v1->size())};
  gnutls_datum_t ikd{issuer_v1->data(), static_cast<unsigned>(issuer_v1->size())};
  int rv = gnutls_x509_privkey_import_pkcs8(key, &kd, GNUTLS_X509_FMT_DER, nullptr, GNUTLS_PKCS_PLAIN);
  if (rv >= 0) rv = gnutls_x509_privkey_import_pkcs8(issuer_key, &ikd, GNUTLS_X509_FMT_DER, nullptr, GNUTLS_PKCS_PLAIN);
  if (rv >= 0) rv = build_cert(issuer_crt, issuer_key, "zelk-intermediate", true, nullptr, nullptr);
  if (rv >= 0) rv = build_cert(crt, key, "zelk-core", false, issuer_crt, issuer_key);
  protocol::Result<Bytes> der = rv < 0 ? protocol::Result<Bytes>(fail(gnutls_strerror(rv))) : export_der(crt);
  protocol::Result<Bytes> issuer_der = rv < 0 ? protocol::Result<Bytes>(fail("no issuer")) : export_der(issuer_crt);
  gnutls_x509_privkey_deinit(key);
  gnutls_x509_privkey_deinit(issuer_key);
  gnutls_x509_crt_deinit(issuer_crt);
  gnutls_x509_crt_deinit(crt);
  if (!der) return der.failure();
  if (!issuer_der) return issuer_der.failure();
  return std::vector<Bytes>{std::move(*der), std::move(*issuer_der)};
}

// A certificate for the identity's key with an extension that repeats the key header.
protocol::Result<Bytes> with_second_key_header(const korvend::DeviceIdentity& id) {
  gnutls_x509_crt_t crt;
  gnutls_x509_privkey_t key;
  gnutls_x509_crt_init(&crt);
  gnutls_x509_privkey_init(&key);
  auto v1 = korvend::pkcs8_v1_of(id.key_der);
  gnutls_datum_t kd{v1->data(), static_cast<unsigned>(v1->size())};
  Bytes ext = {0x04, 44};
  ext.insert(ext.end(), std::begin(korvend::kEd25519KeyHeader), std::end(korvend::kEd25519KeyHeader));
  ext.insert(ext.end(), id.public_key.begin(), id.public_key.end());
  int rv = gnutls_x509_privkey_import_pkcs8(key, &kd, GNUTLS_X509_FMT_DER, nullptr, GNUTLS_PKCS_PLAIN);
  if (rv >= 0) rv = build_cert(crt, key, "zelk-core", false, nullptr, nullptr, ext);
  protocol::Result<Bytes> der = rv < 0 ? protocol::Result<Bytes>(fail(gnutls_strerror(rv))) : export_der(crt);
  gnutls_x509_privkey_deinit(key);
  gnutls_x509_crt_deinit(crt);
  return der;
}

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
  if (rv >= 0) rv = gnutls_x509_crt_set_dn_by_oid(crt, GNUTLS_OID_X520_COMMON_NAME, 0, cn, sizeof cn - 1);
  if (rv >= 0) rv = gnutls_x509_crt_set_key(crt, key);
  if (rv >= 0) rv = gnutls_x509_crt_sign2(crt, crt, key, GNUTLS_DIG_SHA256, 0);
  ServerCert out;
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
    auto der = with_second_key_header(*id);
    if (!der) return fail("second key header: " + der.error());
    out.chain = {std::move(*der)};
  }
  return out;
}

}  // namespace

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
  auto endpoint = korvend::UdpEndpoint::open(core->io_.get_executor(),
                                             asio::ip::udp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
  if (!endpoint) return endpoint.failure();
  core->endpoint_ = *endpoint;
  core->address_ = core->endpoint_->local();
  QuicServer* self = core.get();
  core->endpoint_->set_acceptor(
      [self](std::span<const std::uint8_t> datagram, const asio::ip::udp::endpoint& from) { self->accept(datagram, from); });
  core->work_.emplace(core->io_.get_executor());
  core->thread_ = std::thread([self] { self->io_.run(); });
  return core;
}

QuicServer::~QuicServer() { stop(); }

void QuicServer::stop() {
  if (!thread_.joinable()) return;
  run_on_server([this] {
    for (auto& c : connections_) c->drop("server stopped");
    endpoint_->stop();
    return 0;
  });
  work_.reset();
  io_.stop();
  thread_.join();
  connections_.clear();
  clients_.clear();
  endpoint_.reset();
}

template <class F>
auto QuicServer::run_on_server(F f) -> decltype(f()) {
  std::packaged_task<decltype(f())()> task(std::move(f));
  auto result = task.get_future();
  asio::dispatch(endpoint_->strand(), [&task] { task(); });
  return result.get();
}

void QuicServer::set_behaviour(Behaviour behaviour) {
  korvend::MutexLock lock(mu_);
  behaviour_ = std::move(behaviour);
}

void QuicServer::set_behaviour_by_request(std::function<Behaviour(std::string_view request_json)> choose) {
  korvend::MutexLock lock(mu_);
  behaviour_by_request_ = std::move(choose);
}

void QuicServer::set_stalled(bool stalled) {
  korvend::MutexLock lock(mu_);
  stalled_ = stalled;
}

std::size_t QuicServer::requests() const {
  korvend::MutexLock lock(mu_);
  return requests_;
}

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
  for (auto& c : connections_) open += c->is_closed() ? 0 : 1;
  if (open >= options_.max_connections) return;
  auto check = [](gnutls_session_t, std::span<const Bytes> chain) -> protocol::Status {
    if (!korvend::find_ed25519_key(chain.front())) return fail("client certificate does not carry one Ed25519 key");
    return protocol::ok_status();
  };
  // The connection is created below; the callback finds it through this slot.
  auto slot = std::make_shared<std::weak_ptr<QuicConnection>>();
  auto on_frame = [this, slot](const std::shared_ptr<QuicStream>& stream) {
    // Out of the transport's callback before anything is sent.
    asio::post(endpoint_->strand(), [this, slot, stream] {
      if (auto c = slot->lock()) on_request(c, stream);
    });
  };
  auto made = QuicConnection::make_server(endpoint_, datagram, from, credentials_, check, options_.transport,
                                          on_frame, options_.alpn);
  if (!made) return;
  *slot = *made;
  connections_.push_back(*made);
  (*made)->start();
  (*made)->on_datagram(datagram, from);
}

void QuicServer::on_request(const std::shared_ptr<QuicConnection>& connection, const std::shared_ptr<QuicStream>& stream) {
  if (connection->is_closed()) return;
  if (stream->in.state() == korvend::FrameReader::State::too_large) {
    connection->abandon(*stream);
    return;
  }
  Bytes body = stream->in.take_body();
  auto [known, fresh] = clients_.try_emplace(connection.get());
  if (fresh) {
    auto chain = connection->peer_certificates();
    if (!chain.empty()) known->second.key = korvend::find_ed25519_key(chain.front()).value_or(protocol::Ed25519Key{});
  }
  const ClientInfo client = known->second;
  Behaviour behaviour;
  {
    korvend::MutexLock lock(mu_);
    behaviour = behaviour_by_request_
                    ? behaviour_by_request_(std::string_view(reinterpret_cast<const char*>(body.data()), body.size()))
                    : behaviour_;
    ++requests_;
  }
  std::string text = handler_(std::string_view(reinterpret_cast<const char*>(body.data()), body.size()), client);
  if (behaviour.delay.count() > 0) {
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
  if (connection->is_closed()) return;
  switch (behaviour.reply) {
    case Reply::answer:
      connection->send(*stream, korvend::frame_of(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size())), true);
      break;
    case Reply::none:
      break;
    case Reply::oversized_length:
      connection->send(*stream, Bytes{0x00, 0x40, 0x00, 0x01, '{', '}'}, true);
      break;
    case Reply::raw:
      connection->send(*stream, behaviour.raw, true);
      break;
    case Reply::close_connection:
      connection->close_now(behaviour.close_code, behaviour.close_reason);
      break;
  }
}

}  // namespace stand_in
