// App: the application handle that the shell hands to every command that takes the
// injected `app` argument. Plain value, copied into each command task; the pools it
// points to live as long as the shell.
#pragma once

#include <chrono>
#include <string>

#include "src/state/data_dir.h"

namespace asio {
class thread_pool;
}

namespace app {

using Clock = std::chrono::system_clock::time_point (*)();
inline std::chrono::system_clock::time_point system_clock_now() { return std::chrono::system_clock::now(); }

struct App {
  std::string identifier = kAppIdentifier;  // names the data directory
  asio::thread_pool* workers = nullptr;   // runs the command tasks
  asio::thread_pool* blocking = nullptr;  // runs blocking work handed off by commands
  Clock clock = system_clock_now;         // read for the time stamps of owner orders
};

}  // namespace app
