// A stand-in Core on loopback: the QUIC server (QuicServer) presenting the Core's
// identity key and answering every request through a stand_in::Core. Start it, point
// the app at address_text() with id_hex(), and steer it through core() (state and
// knobs) and server() (transport misbehaviour). Members may be used from any thread.
#pragma once

#include <memory>
#include <string>

#include "stand_in/quic_server.h"
#include "stand_in/core.h"
#include "protocol/result.h"

namespace stand_in {

// The handler that lets `core` answer the server's requests; `core` must outlive the server.
Handler handler_for(Core& core);

class LoopbackCore {
 public:
  // `options.seed` is replaced by the Core's identity seed.
  static protocol::Result<std::unique_ptr<LoopbackCore>> start(CoreKeys keys = make_core_keys(),
                                                                 Options options = {});
  // Ends any request the Core is holding back (OpFault::delay), then stops the server.
  ~LoopbackCore();
  LoopbackCore(const LoopbackCore&) = delete;
  LoopbackCore& operator=(const LoopbackCore&) = delete;

  Core& core() { return *core_; }
  QuicServer& server() { return *server_; }
  std::string id_hex() const { return core_->id_hex(); }
  std::string address_text() const;  // "127.0.0.1:PORT"

  // As a Core that stops in the middle of a poll: the next status request is
  // answered, and from then on no request at all.
  void stop_after_status();

 private:
  LoopbackCore() = default;

  std::unique_ptr<Core> core_;
  std::unique_ptr<QuicServer> server_;  // stopped before core_ goes
};

}  // namespace stand_in
