// Continuation: a move-only void() callable, such as a suspended coroutine's
// completion handler, to be run once. Empty when default-made or moved from.
// A plain value; whoever holds it runs it.
#pragma once

#include <memory>
#include <utility>

namespace korvend {

class Continuation {
 public:
  Continuation() = default;
  template <class F>
  explicit Continuation(F f) : impl_(std::make_unique<Impl<F>>(std::move(f))) {}

  explicit operator bool() const { return impl_ != nullptr; }
  void operator()() { impl_->run(); }

 private:
  struct Base {
    virtual ~Base() = default;
    virtual void run() = 0;
  };
  template <class F>
  struct Impl : Base {
    explicit Impl(F g) : f(std::move(g)) {}
    void run() override { f(); }
    F f;
  };
  std::unique_ptr<Base> impl_;
};

}  // namespace korvend
