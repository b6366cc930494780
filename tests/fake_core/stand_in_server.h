// A stand-in Core on loopback: the QUIC server (FakeCore) presenting the Core's
// identity key and answering every request through a StandInCore. Start it, point
// the app at address_text() with id_hex(), and steer it through core() (state and
// knobs) and server() (transport misbehaviour). Members may be used from any thread.
#pragma once

#include <memory>
#include <string>

#include "fake_core/fake_core.h"
#include "fake_core/stand_in_core.h"
#include "protocol/result.h"

namespace fake_core {

// The handler that lets `core` answer the server's requests; `core` must outlive the server.
Handler handler_for(StandInCore& core);

class StandInServer {
 public:
  // `options.seed` is replaced by the Core's identity seed.
  static protocol::Result<std::unique_ptr<StandInServer>> start(CoreKeys keys = make_core_keys(),
                                                                 Options options = {});
  // Ends any request the Core is holding back (OpFault::delay), then stops the server.
  ~StandInServer();
  StandInServer(const StandInServer&) = delete;
  StandInServer& operator=(const StandInServer&) = delete;

  StandInCore& core() { return *core_; }
  FakeCore& server() { return *server_; }
  std::string id_hex() const { return core_->id_hex(); }
  std::string address_text() const;  // "127.0.0.1:PORT"

 private:
  StandInServer() = default;

  std::unique_ptr<StandInCore> core_;
  std::unique_ptr<FakeCore> server_;  // stopped before core_ goes
};

}  // namespace fake_core
