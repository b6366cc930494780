// A test fixture for the commands end to end: a fresh data directory, a stand-in
// Core over real QUIC on 127.0.0.1, the app's worker pools and one Link, and calls
// through the dispatcher as the page makes them.
#pragma once

#include <asio.hpp>
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <optional>
#include <thread>

#include "fake_core/stand_in_server.h"
#include "protocol/json.h"
#include "protocol/json_reader.h"
#include "src/commands/dispatch.h"
#include "src/commands/link.h"
#include "src/state/data_dir.h"
#include "temp_data_home.h"

namespace app {

class CoreOnLoopback : public TempDataHome {
 protected:
  void SetUp() override {
    TempDataHome::SetUp();
    auto started = fake_core::StandInServer::start();
    ASSERT_TRUE(started.ok()) << started.error();
    server = std::move(*started);
  }

  fake_core::StandInCore& core() { return server->core(); }

  // One call as the page makes it, waited for.
  CommandResult call(std::string name, protocol::Json args = protocol::JsonObject{}) {
    return start_call(std::move(name), std::move(args)).get();
  }
  std::future<CommandResult> start_call(std::string name, protocol::Json args = protocol::JsonObject{}) {
    auto settled = std::make_shared<std::promise<CommandResult>>();
    std::future<CommandResult> outcome = settled->get_future();
    CommandCall c{std::move(name), std::move(args),
                  [settled](CommandResult result) { settled->set_value(std::move(result)); }};
    EXPECT_TRUE(invoke_dispatcher(app, link, c));
    return outcome;
  }
  // The result of a call that must succeed, read back as JSON.
  protocol::Json result_of(std::string name, protocol::Json args = protocol::JsonObject{}) {
    CommandResult result = call(std::move(name), std::move(args));
    EXPECT_TRUE(result.ok()) << result.error();
    if (!result) return protocol::Json();
    auto json = protocol::parse_json(*result);
    EXPECT_TRUE(json.ok()) << *result;
    return json ? *json : protocol::Json();
  }

  protocol::Json pair_args(std::string id, std::string address) {
    return protocol::JsonObject{{"id", std::move(id)}, {"address", std::move(address)}};
  }
  CommandResult pair() { return call("pair_core", pair_args(server->id_hex(), server->address_text())); }

  // Runs one coroutine on the workers and waits for its result.
  template <class T>
  T run(asio::awaitable<T> work) {
    auto wrapped = [](asio::awaitable<T> w) -> asio::awaitable<std::optional<T>> { co_return co_await std::move(w); };
    return std::move(*asio::co_spawn(workers, wrapped(std::move(work)), asio::use_future).get());
  }
  bool link_holds_connection() {
    return run([](Link& l) -> asio::awaitable<bool> {
      LinkGuard held = co_await l.lock();
      co_return held.slot() != nullptr;
    }(link));
  }

  // No test may browse the real network: a lost Core is simply not found.
  static Reconnect no_discovery() {
    return Reconnect{[]() -> asio::awaitable<protocol::Result<std::vector<korvend::DiscoveredCore>>> {
      co_return std::vector<korvend::DiscoveredCore>{};
    }};
  }

  // Waits up to two seconds for `ready`.
  template <class F>
  static bool eventually(F ready) {
    for (int i = 0; i < 200; ++i) {
      if (ready()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return ready();
  }

  asio::thread_pool workers{4};
  asio::thread_pool blocking{2};
  App app{kAppIdentifier, &workers, &blocking};
  std::unique_ptr<fake_core::StandInServer> server;
  Link link;  // goes first, releasing its connection while the server still runs
};

}  // namespace app
