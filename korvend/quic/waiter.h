// One coroutine's wake-up on a connection's strand: wait() suspends until
// wake(); a wake that comes while nobody waits is kept for the next wait. The
// waiter checks what it waits for again after every wake. Strand only: waits
// and wakes never run at the same time. Held by shared pointer, so a deadline
// or a stream may still wake it after its coroutine has moved on.
#pragma once

#include <asio.hpp>

#include <chrono>
#include <memory>
#include <utility>

#include "korvend/quic/continuation.h"

namespace korvend {

class Waiter {
 public:
  // Completes on the waiting coroutine's executor.
  template <class Token = asio::use_awaitable_t<>>
  auto wait(Token token = {}) {
    return asio::async_initiate<Token, void()>(
        [this](auto handler) {
          executor_ = asio::get_associated_executor(handler);
          pending_ = Continuation(std::move(handler));
          if (woken_) {
            woken_ = false;
            wake();
          }
        },
        token);
  }

  // Resumes the waiter later on its executor (never inside the caller).
  void wake() {
    if (!pending_) {
      woken_ = true;
      return;
    }
    asio::post(executor_, std::move(pending_));  // leaves pending_ empty
  }

  // Resumes the waiter inside the caller, which must run on the waiter's
  // executor (the connection's strand) and outside the transport's callbacks.
  void wake_here() {
    if (!pending_) {
      woken_ = true;
      return;
    }
    Continuation resume = std::move(pending_);
    resume();
  }

 private:
  Continuation pending_;
  asio::any_io_executor executor_;  // the pending waiter's
  bool woken_ = false;
};

// A request's deadline: wakes `waiter` when `deadline` passes. The timer must
// be on the waiter's strand; its end (or cancel) takes the wake back. One
// timer serves the whole request.
inline void wake_at(asio::steady_timer& timer, std::chrono::steady_clock::time_point deadline,
                    std::shared_ptr<Waiter> waiter) {
  timer.expires_at(deadline);
  timer.async_wait([waiter = std::move(waiter)](const asio::error_code& ec) {
    if (!ec) waiter->wake();
  });
}

}  // namespace korvend
