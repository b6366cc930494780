// App: the application handle that the shell hands to every command that takes the
// injected `app` argument. Plain value, copied into each command task; the pools it
// points to live as long as the shell.
#pragma once

#include <string>

namespace asio {
class thread_pool;
}

namespace app {

struct App {
  std::string identifier;                 // "org.dovrane.ostrel"; names the data directory
  asio::thread_pool* workers = nullptr;   // runs the command tasks
  asio::thread_pool* blocking = nullptr;  // runs blocking work handed off by commands
};

}  // namespace app
