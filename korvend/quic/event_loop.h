// A thread of its own running one io_context: the home of a client node's
// socket and of the connections opened from it. Their work runs on the thread
// that reads their datagrams, one thing at a time, and never waits for or
// wakes a worker of the app's pool; the io_context's executor is the strand.
//
// The thread runs while the io_context has work (an open socket, a pending
// timer, posted work), then ends and destroys the io_context. So the work that
// keeps it alive must be in place before start(): UdpEndpoint::open's first
// wait on the socket is. Loops still running when the program exits are
// stopped and joined then, before the libraries they use are torn down.
#pragma once

#include <asio.hpp>

#include <memory>

namespace korvend {

class EventLoop {
 public:
  EventLoop() = default;
  EventLoop(const EventLoop&) = delete;
  EventLoop& operator=(const EventLoop&) = delete;

  asio::io_context::executor_type executor() { return io_.get_executor(); }

  // Hands the loop to a new thread, which owns it from then on.
  static void start(std::unique_ptr<EventLoop> loop);

 private:
  asio::io_context io_{1};
};

}  // namespace korvend
