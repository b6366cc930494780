#include "korvend/quic/event_loop.h"

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <map>
#include <thread>
#include <vector>

#include "korvend/mutex.h"

namespace korvend {
namespace {

// The loops whose threads still run. Never destroyed, so that a thread that
// ends during the program's exit still finds it.
struct Running {
  Mutex mu;
  std::condition_variable ended;
  // Each loop still inside run(), and whether stop_event_loops stopped it.
  std::map<EventLoop*, bool> loops GUARDED_BY(mu);
  std::size_t threads GUARDED_BY(mu) = 0;  // not yet done with their loop
  std::vector<std::unique_ptr<EventLoop>> stopped GUARDED_BY(mu);  // kept, see stop_event_loops
};

Running& running() {
  static Running* r = new Running;
  return *r;
}

}  // namespace

void stop_event_loops() {
  Running& r = running();
  MutexLock lock(r.mu);
  for (auto& [loop, stopped] : r.loops) {
    stopped = true;
    loop->io_.stop();
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (r.threads > 0)
    if (!lock.wait_until(r.ended, deadline)) break;
}

void EventLoop::start(std::unique_ptr<EventLoop> loop) {
  static const bool at_exit = std::atexit(stop_event_loops) == 0;
  (void)at_exit;
  Running& r = running();
  {
    MutexLock lock(r.mu);
    r.loops.emplace(loop.get(), false);
    ++r.threads;
  }
  std::thread([loop = std::move(loop)]() mutable {
    Running& r = running();
    loop->io_.run();
    std::unique_ptr<EventLoop> done;
    {
      MutexLock lock(r.mu);
      auto it = r.loops.find(loop.get());
      if (it->second)
        r.stopped.push_back(std::move(loop));
      else
        done = std::move(loop);
      r.loops.erase(it);
    }
    // Out of work: nothing refers to the io_context any more.
    done.reset();
    MutexLock lock(r.mu);
    --r.threads;
    r.ended.notify_all();
  }).detach();
}

}  // namespace korvend
