/*
 * Checks that Link's lock admits one LinkGuard at a time, first among coroutines on four threads,
 * then on a single io_context where the order of waiters can be observed. Each coroutine suspends
 * on a timer while it holds the guard, which gives the others a chance to enter wrongly.
 */
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>
#include <asio/steady_timer.hpp>
#include <asio/thread_pool.hpp>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <stdexcept>
#include <vector>

#include "src/commands/link.h"

namespace app {
namespace {

using namespace std::chrono_literals;

TEST(LinkLock, HasOneHolderAtATimeAcrossWaitsOnAThreadPool) {
  Link link;
  asio::thread_pool pool(4);
  std::atomic<int> inside{0}, most{0}, done{0};
  std::promise<void> all_done;
  const int tasks = 40;
  for (int i = 0; i < tasks; ++i) {
    asio::co_spawn(
        pool,
        [&]() -> asio::awaitable<void> {
          LinkGuard held = co_await link.lock();
          int now = ++inside;
          // Load and store are separate steps, which suffices while the lock works, since only the
          // holder gets here.
          most = std::max(most.load(), now);
          asio::steady_timer timer(co_await asio::this_coro::executor, 1ms);
          co_await timer.async_wait(asio::use_awaitable);
          --inside;
        },
        [&](std::exception_ptr) {
          if (++done == tasks) all_done.set_value();
        });
  }
  // The wait has a limit so that a lost wake-up fails the test instead of hanging it.
  ASSERT_EQ(all_done.get_future().wait_for(10s), std::future_status::ready);
  EXPECT_EQ(most.load(), 1);
  pool.join();
}

TEST(LinkLock, IsReleasedWhenTheHolderEndsAbnormallyAndServesWaitersInOrder) {
  Link link;
  asio::io_context io;
  std::vector<int> order;
  asio::co_spawn(
      io,
      [&]() -> asio::awaitable<void> {
        LinkGuard held = co_await link.lock();
        // The pause lets the three waiters queue up before the holder throws.
        asio::steady_timer timer(io, 5ms);
        co_await timer.async_wait(asio::use_awaitable);
        throw std::runtime_error("holder failed");
      },
      asio::detached);
  for (int i = 0; i < 3; ++i)
    asio::co_spawn(
        io,
        [&, i]() -> asio::awaitable<void> {
          LinkGuard held = co_await link.lock();
          order.push_back(i);
        },
        asio::detached);
  io.run_for(5s);
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));
  // Free again: taking it does not wait.
  bool taken = false;
  asio::co_spawn(io, [&]() -> asio::awaitable<void> { LinkGuard held = co_await link.lock(); taken = true; },
                 asio::detached);
  // run_for leaves the context stopped once its work runs out, and a stopped context runs nothing
  // until restarted.
  io.restart();
  io.run_for(1s);
  EXPECT_TRUE(taken);
}

}  // namespace
}  // namespace app
