/*
 * Builds a StandInCore, starts a FakeCore server whose handler passes requests to it, and ties
 * their lifetimes together.
 */
#include "fake_core/stand_in_server.h"

namespace fake_core {

Handler handler_for(StandInCore& core) {
  return [&core](std::string_view request_json, const ClientInfo& client) { return core.handle(request_json, client.key); };
}

protocol::Result<std::unique_ptr<StandInServer>> StandInServer::start(CoreKeys keys, Options options) {
  std::unique_ptr<StandInServer> out(new StandInServer());
  out->core_ = std::make_unique<StandInCore>(std::move(keys));
  // keys has been moved from by now, so the seed is read from core_.
  options.seed = out->core_->keys().identity_seed.bytes;
  auto server = FakeCore::start(handler_for(*out->core_), options);
  if (!server) return server.failure();
  out->server_ = std::move(*server);
  return out;
}

StandInServer::~StandInServer() {
  // A request held back in the core has to end before the server is stopped; server_ is null if
  // start failed.
  if (core_) core_->stop_waiting();
  server_.reset();
}

std::string StandInServer::address_text() const {
  return server_->address().address().to_string() + ":" + std::to_string(server_->address().port());
}

}  // namespace fake_core
