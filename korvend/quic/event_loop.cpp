#include "korvend/quic/event_loop.h"

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <set>
#include <thread>

#include "korvend/mutex.h"

namespace korvend {
namespace {

// The loops whose threads still run. Never destroyed, so that a thread that
// ends during the program's exit still finds it.
struct Running {
  Mutex mu;
  std::condition_variable ended;
  std::set<asio::io_context*> loops GUARDED_BY(mu);  // each still inside run()
  std::size_t threads GUARDED_BY(mu) = 0;             // not yet done with their loop
};

Running& running() {
  static Running* r = new Running;
  return *r;
}

// At exit: stops every loop still running and waits for its thread to let go
// of it (bounded, so that a stuck handler cannot hold the exit forever).
void stop_running_loops() {
  Running& r = running();
  MutexLock lock(r.mu);
  for (asio::io_context* io : r.loops) io->stop();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (r.threads > 0)
    if (!lock.wait_until(r.ended, deadline)) break;
}

}  // namespace

void EventLoop::start(std::unique_ptr<EventLoop> loop) {
  static const bool at_exit = std::atexit(stop_running_loops) == 0;
  (void)at_exit;
  Running& r = running();
  {
    MutexLock lock(r.mu);
    r.loops.insert(&loop->io_);
    ++r.threads;
  }
  std::thread([loop = std::move(loop)]() mutable {
    Running& r = running();
    loop->io_.run();
    {
      MutexLock lock(r.mu);
      r.loops.erase(&loop->io_);
    }
    // What is still queued (only after a stop at exit) is destroyed here, on this thread.
    loop.reset();
    MutexLock lock(r.mu);
    --r.threads;
    r.ended.notify_all();
  }).detach();
}

}  // namespace korvend
