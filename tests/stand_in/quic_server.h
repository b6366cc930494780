// The stand-in Core's QUIC server: a server on 127.0.0.1 (a port the system
// picks) with its own Ed25519 identity, ALPN "zelk/1", requiring a client
// certificate. It reads one request frame per stream and answers through the
// handler, and misbehaves on demand. It runs on its own thread; the handler
// is called there, one request at a time. All members may be called from any
// thread.
#pragma once

#include <asio.hpp>

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "korvend/mutex.h"
#include "protocol/bytes.h"
#include "protocol/crypto/ed25519.h"
#include "protocol/result.h"

#include "korvend/quic/tls_setup.h"
#include "korvend/quic/transport_config.h"

namespace korvend {
struct DeviceIdentity;
class QuicConnection;
class UdpEndpoint;
struct QuicStream;
}  // namespace korvend

namespace stand_in {

struct ClientInfo {
  protocol::Ed25519Key key{};  // the Ed25519 key in the client's certificate
};

// Request JSON text in, reply JSON text out (framed by the server).
using Handler = std::function<std::string(std::string_view request_json, const ClientInfo& client)>;

enum class Certificate {
  ed25519,               // one self-signed Ed25519 certificate
  with_intermediate,     // the same followed by a second certificate
  duplicate_key_header,  // the Ed25519 key header occurs twice in the DER
  p256,                  // an ECDSA P-256 certificate, no Ed25519 key at all
  // Impostors: the server's own key in a SubjectPublicKeyInfo that GnuTLS reads
  // but that holds no canonical key header, and an extension holding the
  // header followed by Options::decoy.
  long_form_key,        // the key info's length in long form: 30 81 2a ...
  null_key_parameters,  // NULL algorithm parameters: 30 2c 30 07 06 03 2b 65 70 05 00 ...
};

struct Options {
  std::optional<std::array<std::uint8_t, 32>> seed{};  // identity key; random when absent
  Certificate certificate = Certificate::ed25519;
  protocol::Ed25519Key decoy{};  // the key an impostor certificate pretends to carry
  std::size_t max_connections = 64;
  korvend::TransportConfig transport{};  // 64 request streams open at once
  bool alpn = true;                      // false: agree no application protocol
};

enum class Reply {
  answer,            // the handler's text as one frame, then end the stream
  none,              // read the request, never answer, keep the stream open
  oversized_length,  // a length field of 4,194,305 and a few bytes
  raw,               // `raw` as it is, then end the stream
  close_connection,  // close the connection with `close_code` and `close_reason`
};

struct Behaviour {
  Reply reply = Reply::answer;
  std::chrono::milliseconds delay{0};  // before the reply goes out
  protocol::Bytes raw{};
  std::uint64_t close_code = 0;
  std::string close_reason{};
};

// A close the server received from a client.
struct SeenClose {
  bool application = false;
  std::uint64_t code = 0;
  std::string reason;
};

// The DER of an impostor certificate (long_form_key or null_key_parameters)
// for the identity's key.
protocol::Result<protocol::Bytes> impostor_certificate(const korvend::DeviceIdentity& id, Certificate form,
                                                       const protocol::Ed25519Key& decoy);

class QuicServer {
 public:
  static protocol::Result<std::unique_ptr<QuicServer>> start(Handler handler, Options options = {});
  ~QuicServer();
  QuicServer(const QuicServer&) = delete;
  QuicServer& operator=(const QuicServer&) = delete;

  void stop();
  asio::ip::udp::endpoint address() const { return address_; }
  protocol::Ed25519Key key() const { return key_; }

  void set_behaviour(Behaviour behaviour);
  // Each request's own behaviour, chosen from its JSON; while set, it
  // overrides set_behaviour.
  void set_behaviour_by_request(std::function<Behaviour(std::string_view request_json)> choose);
  // While stalled, new connections get no answer at all.
  void set_stalled(bool stalled);

  std::vector<SeenClose> closes();
  std::size_t requests() const;
  std::size_t replies() const;  // replies sent (answer, oversized_length, raw), after their delay
  // Closes every open connection from the server's side.
  void close_all(std::uint64_t code, std::string_view reason);

 private:
  QuicServer() = default;
  void accept(std::span<const std::uint8_t> datagram, const asio::ip::udp::endpoint& from);
  void on_request(const std::shared_ptr<korvend::QuicConnection>& connection,
                  const std::shared_ptr<korvend::QuicStream>& stream);
  void reply(const std::shared_ptr<korvend::QuicConnection>& connection,
             const std::shared_ptr<korvend::QuicStream>& stream, const Behaviour& behaviour, std::string text);
  template <class F>
  auto run_on_server(F f) -> decltype(f());

  Handler handler_;
  Options options_;
  asio::io_context io_;
  std::optional<asio::executor_work_guard<asio::io_context::executor_type>> work_;
  std::thread thread_;
  std::shared_ptr<korvend::UdpEndpoint> endpoint_;
  korvend::TlsCredentials credentials_;
  asio::ip::udp::endpoint address_;
  protocol::Ed25519Key key_{};

  // Server thread only.
  std::vector<std::shared_ptr<korvend::QuicConnection>> connections_;
  // The client of each connection in connections_ (which keeps the key's
  // connection alive), read from its certificate at its first request.
  std::map<const korvend::QuicConnection*, ClientInfo> clients_;

  mutable korvend::Mutex mu_;
  Behaviour behaviour_ GUARDED_BY(mu_);
  std::function<Behaviour(std::string_view)> behaviour_by_request_ GUARDED_BY(mu_);
  bool stalled_ GUARDED_BY(mu_) = false;
  std::size_t requests_ GUARDED_BY(mu_) = 0;
  std::size_t replies_ GUARDED_BY(mu_) = 0;
};

}  // namespace stand_in
