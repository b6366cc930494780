#include "src/commands/check_pool.h"

#include <asio/associated_executor.hpp>
#include <asio/executor_work_guard.hpp>
#include <asio/post.hpp>
#include <asio/thread_pool.hpp>
#include <asio/use_awaitable.hpp>

#include <algorithm>
#include <atomic>
#include <memory>
#include <thread>

namespace app {
namespace {

// One for_each_check call: its jobs take the next unclaimed index until none is
// left, and the last job to finish resumes the caller. The caller's frame, which
// owns `check` and whatever it writes to, stays alive until then because the
// suspended coroutine is owned by `handler`.
template <class Handler>
struct Run {
  Run(Handler h, std::size_t n, std::function<void(std::size_t)>& c, unsigned jobs)
      : handler(std::move(h)),
        work(asio::make_work_guard(asio::get_associated_executor(handler))),
        count(n),
        check(c),
        jobs_left(jobs) {}

  void job() {
    for (std::size_t i = next.fetch_add(1, std::memory_order_relaxed); i < count;
         i = next.fetch_add(1, std::memory_order_relaxed))
      check(i);
    if (jobs_left.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
    auto executor = asio::get_associated_executor(handler);
    asio::post(executor, std::move(handler));
    work.reset();
  }

  Handler handler;
  asio::executor_work_guard<asio::associated_executor_t<Handler>> work;
  const std::size_t count;
  std::function<void(std::size_t)>& check;
  std::atomic<std::size_t> next{0};
  std::atomic<unsigned> jobs_left;
};

}  // namespace

CheckPool check_pool(const App& app) {
  const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  return CheckPool{app.blocking, std::min(cores, kMaxCheckThreads)};
}

asio::awaitable<void> for_each_check(CheckPool on, std::size_t count, std::function<void(std::size_t)> check) {
  if (count == 0) co_return;
  const unsigned jobs = static_cast<unsigned>(std::clamp<std::size_t>(on.threads, 1, count));
  co_await asio::async_initiate<decltype(asio::use_awaitable), void()>(
      [&](auto handler) {
        // The last job may resume the caller, and so free this frame, before the
        // loop ends: it reads only copies on this thread's stack.
        asio::thread_pool* const pool = on.pool;
        const unsigned n = jobs;
        auto run = std::make_shared<Run<decltype(handler)>>(std::move(handler), count, check, n);
        for (unsigned j = 0; j < n; ++j) asio::post(*pool, [run] { run->job(); });
      },
      asio::use_awaitable);
}

}  // namespace app
