#include "src/commands/link.h"

#include <optional>

#include "korvend/discovery/discover_nearby.h"
#include "src/state/core_address.h"
#include "src/state/core_id.h"
#include "src/state/device_key.h"
#include "src/state/remembered.h"
#include "src/failure_texts.h"

namespace app {

using protocol::fail;
using protocol::Result;

void Link::unlock() {
  std::unique_ptr<Waiter> next;
  {
    korvend::MutexLock hold(mu_);
    if (waiters_.empty()) {
      held_ = false;
      return;
    }
    // The lock passes straight to the next waiter; it is never free between.
    next = std::move(waiters_.front());
    waiters_.pop_front();
  }
  next->resume();
}

Reconnect nearby_cores(asio::any_io_executor blocking) {
  return Reconnect{[blocking](const std::string& id) { return korvend::discover_nearby(blocking, id); }};
}

asio::awaitable<Result<korvend::Connection>> ensure_link(const DataDir& dir, Link& link,
                                                         const Reconnect& reconnect) {
  LinkGuard held = co_await link.lock();
  korvend::Connection& slot = held.slot();
  if (slot && !korvend::close_reason(slot)) co_return slot;

  std::optional<Remembered> remembered = load_remembered(dir);
  if (!remembered) co_return fail(std::string(kNotPaired));
  Result<protocol::Ed25519Key> pin = parse_core_id(remembered->id);
  if (!pin) co_return pin.failure();
  Result<korvend::ClientNode> node = device_identity(dir);
  if (!node) co_return node.failure();

  // The saved address first; when it fails, quietly look for the Core. A device
  // that presents another key is never used, and is named when nothing else answers.
  std::optional<protocol::Ed25519Key> other_key;
  std::string refused;  // the handshake that other_key ended
  if (remembered->last_addr) {
    if (std::optional<asio::ip::udp::endpoint> saved = parse_socket_address(*remembered->last_addr)) {
      Result<korvend::Connected> connected =
          co_await korvend::connect(*node, *saved, *pin, reconnect.limits, &other_key);
      if (connected) {
        slot = connected->connection;
        co_return slot;
      }
      if (other_key) refused = connected.error();
    }
  }

  // The browse keeps places for the saved id, however many others announce.
  Result<std::vector<korvend::DiscoveredCore>> cores = co_await reconnect.find_cores(remembered->id);
  if (!cores) co_return cores.failure();
  // The advertised id must equal the saved text byte for byte.
  const korvend::DiscoveredCore* found = nullptr;
  for (const korvend::DiscoveredCore& core : *cores) {
    auto id = core.txt.find("id");
    if (id != core.txt.end() && id->second == remembered->id) {
      found = &core;
      break;
    }
  }
  if (!found || found->addrs.empty())
    co_return other_key ? fail(another_identity_text(refused), protocol::FailureKind::another_identity)
                        : fail(std::string(kNotOnNetwork));

  const asio::ip::udp::endpoint address = found->addrs.front();
  std::optional<protocol::Ed25519Key> found_key;
  Result<korvend::Connected> connected =
      co_await korvend::connect(*node, address, *pin, reconnect.limits, &found_key);
  if (!connected) {
    if (found_key || other_key)
      co_return fail(another_identity_text(found_key ? connected.error() : refused),
                     protocol::FailureKind::another_identity);
    co_return connected.failure();
  }
  remembered->last_addr = korvend::address_text(address);
  (void)save_remembered(dir, *remembered);  // the connection stands even when this fails
  slot = connected->connection;
  co_return slot;
}

}  // namespace app
