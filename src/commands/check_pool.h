// CheckPool: where a command spreads its per-item checks (head signatures, sealed
// payloads) so that its task on the workers is not held up by them: up to
// `threads` threads of the app's blocking pool at once. for_each_check is called
// from a command task on any worker thread; the checks themselves run on the pool.
#pragma once

#include <asio/awaitable.hpp>

#include <cstddef>
#include <functional>

#include "src/commands/app.h"

namespace app {

inline constexpr unsigned kMaxCheckThreads = 4;

struct CheckPool {
  asio::thread_pool* pool = nullptr;
  unsigned threads = 1;  // at most this many checks run at once
};

// app.blocking with min(cores, kMaxCheckThreads) threads.
CheckPool check_pool(const App& app);

// Calls check(i) once for every i below `count` on the pool's threads, then
// resumes the caller on its own executor. `check` runs on several threads at once
// and must not throw; whatever it writes for index i is visible to the caller
// after the co_await.
asio::awaitable<void> for_each_check(CheckPool on, std::size_t count, std::function<void(std::size_t)> check);

}  // namespace app
