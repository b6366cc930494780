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

namespace korvend {

class Waiter {
 public:
  // Completes on the waiting coroutine's executor.
  template <class Token = asio::use_awaitable_t<>>
  auto wait(Token token = {}) {
    return asio::async_initiate<Token, void()>(
        [this](auto handler) {
          auto pending = std::make_unique<Pending<decltype(handler)>>(std::move(handler));
          if (woken_) {
            woken_ = false;
            pending->resume();
          } else {
            pending_ = std::move(pending);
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
    std::unique_ptr<Base> p = std::move(pending_);
    p->resume();
  }

  // Resumes the waiter inside the caller, which must run on the waiter's
  // executor (the connection's strand) and outside the transport's callbacks.
  void wake_here() {
    if (!pending_) {
      woken_ = true;
      return;
    }
    std::unique_ptr<Base> p = std::move(pending_);
    p->resume_here();
  }

 private:
  struct Base {
    virtual ~Base() = default;
    virtual void resume() = 0;
    virtual void resume_here() = 0;
  };
  template <class Handler>
  struct Pending : Base {
    explicit Pending(Handler h) : handler(std::move(h)) {}
    void resume() override {
      auto executor = asio::get_associated_executor(handler);
      asio::post(executor, std::move(handler));
    }
    void resume_here() override { std::move(handler)(); }
    Handler handler;
  };

  std::unique_ptr<Base> pending_;
  bool woken_ = false;
};

// A request's deadline: wakes `waiter` on `strand` when `deadline` passes;
// the timer's end (or cancel) takes the wake back. One timer serves the whole
// request.
template <class Strand>
void wake_at(asio::steady_timer& timer, const Strand& strand, std::chrono::steady_clock::time_point deadline,
             std::shared_ptr<Waiter> waiter) {
  timer.expires_at(deadline);
  timer.async_wait([strand, waiter = std::move(waiter)](const asio::error_code& ec) {
    if (!ec) asio::dispatch(strand, [waiter] { waiter->wake(); });
  });
}

}  // namespace korvend
