// A wake-up for coroutines waiting on a connection's strand: wait() suspends
// until notify() or a deadline, and the waiter then checks what it waits for
// again. Strand only: waits and notifies never run at the same time, so a
// notify cannot slip in between a waiter's check and its wait.
#pragma once

#include <asio.hpp>

#include <chrono>
#include <list>

namespace korvend {

class Signal {
 public:
  using Clock = std::chrono::steady_clock;

  asio::awaitable<void> wait(Clock::time_point deadline) {
    asio::steady_timer timer(co_await asio::this_coro::executor, deadline);
    auto it = waiters_.insert(waiters_.end(), &timer);
    asio::error_code ec;
    co_await timer.async_wait(asio::redirect_error(asio::use_awaitable, ec));
    waiters_.erase(it);
  }

  void notify() {
    for (asio::steady_timer* t : waiters_) t->cancel();
  }

 private:
  std::list<asio::steady_timer*> waiters_;
};

}  // namespace korvend
