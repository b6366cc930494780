// Link: the app's one cached connection to the paired Core, in a slot guarded
// by an asynchronous lock with one holder. One instance lives for the whole
// process; any coroutine on any executor may lock it. The holder may keep the
// lock across waits (handshakes, discovery), but never while a request is sent.
#pragma once

#include <asio/associated_executor.hpp>
#include <asio/async_result.hpp>
#include <asio/awaitable.hpp>
#include <asio/executor_work_guard.hpp>
#include <asio/post.hpp>
#include <asio/use_awaitable.hpp>
#include <chrono>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "korvend/discovery/discovered_core.h"
#include "korvend/mutex.h"
#include "korvend/quic/connection.h"
#include "src/commands/head_verdicts.h"
#include "src/commands/kept_dashboard.h"
#include "src/commands/kept_events.h"
#include "src/state/data_dir.h"
#include "protocol/result.h"

namespace app {

class Link;

// Holding the Link's lock; released when the guard goes, on every exit path.
class LinkGuard {
 public:
  LinkGuard(LinkGuard&& other) noexcept : link_(std::exchange(other.link_, nullptr)) {}
  LinkGuard& operator=(LinkGuard&&) = delete;
  LinkGuard(const LinkGuard&) = delete;
  ~LinkGuard();

  // The cached connection; null when the slot is empty. Putting a connection
  // in releases the handle that was there. Only while the lock is held.
  korvend::Connection& slot();

 private:
  friend class Link;
  explicit LinkGuard(Link* link) : link_(link) {}
  Link* link_;  // null once moved from
};

class Link {
 public:
  Link() = default;
  Link(const Link&) = delete;
  Link& operator=(const Link&) = delete;

  // Waits until no other task holds the lock, then holds it. Waiters get the
  // lock in the order they asked for it.
  asio::awaitable<LinkGuard> lock();

  // The verdicts on the heads the paired Core listed last, for the dashboard; they
  // are dropped whenever a pairing ends or begins. Has its own lock: any thread.
  HeadVerdicts& kept_verdicts() { return verdicts_; }
  // The dashboard's last text and the replies it came from; dropped with the verdicts.
  KeptDashboard& kept_dashboard() { return dashboard_; }
  // The Core's newest events as the dashboard last read them; dropped with the verdicts.
  KeptEvents& kept_events() { return events_; }
  // Drops all three: none may outlive the pairing they were reached under.
  void forget_kept() {
    verdicts_.forget();
    dashboard_.forget();
    events_.forget();
  }

 private:
  friend class LinkGuard;

  // A task waiting for the lock: its coroutine's completion handler.
  struct Waiter {
    virtual ~Waiter() = default;
    virtual void resume() = 0;  // posts the handler to its own executor
  };
  template <class Handler>
  struct WaiterFor final : Waiter {
    explicit WaiterFor(Handler h)
        : handler(std::move(h)), work(asio::make_work_guard(asio::get_associated_executor(handler))) {}
    void resume() override {
      auto executor = asio::get_associated_executor(handler);
      asio::post(executor, std::move(handler));
      work.reset();
    }
    Handler handler;
    asio::executor_work_guard<asio::associated_executor_t<Handler>> work;
  };

  void unlock();

  korvend::Mutex mu_;
  bool held_ GUARDED_BY(mu_) = false;
  std::deque<std::unique_ptr<Waiter>> waiters_ GUARDED_BY(mu_);

  korvend::Connection slot_;  // touched only by the lock's holder
  HeadVerdicts verdicts_;
  KeptDashboard dashboard_;
  KeptEvents events_;
};

inline LinkGuard::~LinkGuard() {
  if (link_) link_->unlock();
}

inline korvend::Connection& LinkGuard::slot() { return link_->slot_; }

inline asio::awaitable<LinkGuard> Link::lock() {
  co_await asio::async_initiate<decltype(asio::use_awaitable), void()>(
      [this](auto handler) {
        using Handler = decltype(handler);
        auto waiter = std::make_unique<WaiterFor<Handler>>(std::move(handler));
        {
          korvend::MutexLock hold(mu_);
          if (held_) {
            waiters_.push_back(std::move(waiter));
            return;
          }
          held_ = true;
        }
        waiter->resume();
      },
      asio::use_awaitable);
  co_return LinkGuard(this);
}

// How ensure_link looks for the Core when its saved address fails (given the id
// it looks for and the addresses it has given up on), and how long a handshake
// may take. Commands use nearby_cores on their blocking pool.
using FindCores = std::function<asio::awaitable<protocol::Result<std::vector<korvend::DiscoveredCore>>>(
    const std::string& id, const korvend::PassedOver& passed_over)>;
struct Reconnect {
  FindCores find_cores;
  korvend::ConnectLimits limits{};
};

// A rediscovery tries every address announced for the id, each once, until one
// passes the pin: at most this many browses and addresses, and each handshake
// no longer than the shorter of this and the limits' own.
inline constexpr int kMaxRediscoveryBrowses = 3;
inline constexpr std::size_t kMaxRediscoveryAttempts = 32;
inline constexpr std::chrono::milliseconds kRediscoveredHandshake{2'000};

// The discovery browse of the commands, run on `blocking`.
Reconnect nearby_cores(asio::any_io_executor blocking);

// A live connection to the paired Core: the cached one while it is open, else
// a new one to the address in core.json, else to the first address announced
// for its id that passes the pin (core.json then keeps the new address); the
// others are only ever sent a handshake. Holds the Link's lock throughout;
// the caller sends its requests after it returns. The client node's endpoint
// runs on the calling coroutine's executor.
asio::awaitable<protocol::Result<korvend::Connection>> ensure_link(const DataDir& dir, Link& link,
                                                                   const Reconnect& reconnect);

}  // namespace app
