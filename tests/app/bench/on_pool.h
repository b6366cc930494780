// What the app's benchmarks share: one coroutine run on a pool and waited for,
// and the milliseconds since a moment. Any thread but the pool's own.
#pragma once

#include <asio.hpp>

#include <chrono>
#include <optional>

namespace bench {

using Clock = std::chrono::steady_clock;

template <class T>
T run(asio::thread_pool& pool, asio::awaitable<T> work) {
  auto wrapped = [](asio::awaitable<T> w) -> asio::awaitable<std::optional<T>> { co_return co_await std::move(w); };
  return std::move(*asio::co_spawn(pool, wrapped(std::move(work)), asio::use_future).get());
}

inline double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

}  // namespace bench
