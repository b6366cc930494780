#include "src/commands/link.h"

#include <algorithm>
#include <optional>
#include <string>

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
  return Reconnect{[blocking](const std::string& id, const korvend::PassedOver& passed_over) {
    return korvend::discover_nearby(blocking, id, passed_over);
  }};
}

namespace {

// The addresses of the Cores whose advertised id equals `id` byte for byte, each
// once and none passed over: every Core's first address, then every second one,
// and so on, so that one long list holds up no other Core.
std::vector<asio::ip::udp::endpoint> candidates(const std::vector<korvend::DiscoveredCore>& cores,
                                                const std::string& id, const korvend::PassedOver& passed_over) {
  std::vector<const korvend::DiscoveredCore*> matching;
  std::size_t longest = 0;
  for (const korvend::DiscoveredCore& core : cores) {
    auto advertised = core.txt.find("id");
    if (advertised == core.txt.end() || advertised->second != id) continue;
    matching.push_back(&core);
    longest = std::max(longest, core.addrs.size());
  }
  std::vector<asio::ip::udp::endpoint> out;
  korvend::PassedOver listed;
  for (std::size_t i = 0; i < longest; ++i) {
    for (const korvend::DiscoveredCore* core : matching) {
      if (i >= core->addrs.size()) continue;
      const asio::ip::udp::endpoint& address = core->addrs[i];
      if (!passed_over.contains(address) && listed.insert(address).second) out.push_back(address);
    }
  }
  return out;
}

// Why no address led to the Core: a found device that presented another key
// comes first, then the saved address doing so, then the first failure.
struct Misses {
  std::optional<std::string> saved_impostor;  // the handshakes they ended
  std::optional<std::string> found_impostor;
  std::optional<std::string> first;

  std::string text() const {
    if (found_impostor) return another_identity_text(*found_impostor);
    if (saved_impostor) return another_identity_text(*saved_impostor);
    return first.value_or(std::string(kNotOnNetwork));
  }

  protocol::Failure failure() const {
    if (found_impostor || saved_impostor) return {text(), protocol::FailureKind::another_identity};
    return {text()};
  }
};

}  // namespace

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
  Misses misses;
  korvend::PassedOver passed_over;
  if (remembered->last_addr) {
    if (std::optional<asio::ip::udp::endpoint> saved = parse_socket_address(*remembered->last_addr)) {
      std::optional<protocol::Ed25519Key> other_key;
      Result<korvend::Connected> connected =
          co_await korvend::connect(*node, *saved, *pin, reconnect.limits, &other_key);
      if (connected) {
        slot = connected->connection;
        co_return slot;
      }
      if (other_key) {
        misses.saved_impostor = connected.error();
        passed_over.insert(*saved);
      }
    }
  }

  // Each browse keeps only so many places for the saved id, and an impostor may
  // copy it: the next browse leaves out what was tried, so that whatever else
  // announces the id finds room.
  korvend::ConnectLimits limits = reconnect.limits;
  limits.handshake = std::min(limits.handshake, kRediscoveredHandshake);
  std::size_t attempts = 0;
  for (int browse = 0; browse < kMaxRediscoveryBrowses && attempts < kMaxRediscoveryAttempts; ++browse) {
    Result<std::vector<korvend::DiscoveredCore>> cores = co_await reconnect.find_cores(remembered->id, passed_over);
    if (!cores) {
      if (browse == 0) co_return cores.failure();
      break;
    }
    const std::vector<asio::ip::udp::endpoint> found = candidates(*cores, remembered->id, passed_over);
    if (found.empty()) break;
    for (const asio::ip::udp::endpoint& address : found) {
      if (attempts == kMaxRediscoveryAttempts) break;
      ++attempts;
      std::optional<protocol::Ed25519Key> found_key;
      Result<korvend::Connected> connected = co_await korvend::connect(*node, address, *pin, limits, &found_key);
      if (connected) {
        remembered->last_addr = korvend::address_text(address);
        (void)save_remembered(dir, *remembered);  // the connection stands even when this fails
        slot = connected->connection;
        co_return slot;
      }
      if (found_key && !misses.found_impostor) misses.found_impostor = connected.error();
      if (!misses.first) misses.first = connected.error();
      passed_over.insert(address);
    }
  }
  co_return misses.failure();
}

}  // namespace app
