/*
 * Runs a Core behind a QUIC server: start makes the Core first, because the server takes both its
 * certificate seed and its request handler from it, and the destructor takes the two down in
 * reverse.
 */
#include "stand_in/loopback_core.h"

#include <atomic>
#include <memory>
#include <string_view>

namespace stand_in {

Handler handler_for(Core& core) {
  return [&core](std::string_view request_json, const ClientInfo& client) { return core.handle(request_json, client.key); };
}

protocol::Result<std::unique_ptr<LoopbackCore>> LoopbackCore::start(CoreKeys keys, Options options) {
  std::unique_ptr<LoopbackCore> out(new LoopbackCore());
  out->core_ = std::make_unique<Core>(std::move(keys));
  options.seed = out->core_->keys().identity_seed.bytes;
  auto server = QuicServer::start(handler_for(*out->core_), options);
  if (!server) return server.failure();
  out->server_ = std::move(*server);
  return out;
}

LoopbackCore::~LoopbackCore() {
  // A request held back in the Core occupies the server's thread, which reset() joins, so the wait
  // is ended first.
  if (core_) core_->stop_waiting();
  server_.reset();
}

std::string LoopbackCore::address_text() const {
  return server_->address().address().to_string() + ":" + std::to_string(server_->address().port());
}

void LoopbackCore::stop_after_status() {
  // Shared because std::function needs a copyable target, which an atomic is not.
  auto stopped = std::make_shared<std::atomic<bool>>(false);
  server_->set_behaviour_by_request([stopped](std::string_view request) {
    if (stopped->load()) return Behaviour{.reply = Reply::none};
    if (request.find(R"("op":"status")") != std::string_view::npos) stopped->store(true);
    return Behaviour{};
  });
}

}  // namespace stand_in
