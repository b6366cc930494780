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

#include "stand_in/loopback_core.h"
#include "protocol/crypto/ed25519.h"
#include "protocol/crypto/owner_signature.h"
#include "protocol/crypto/pairing.h"
#include "protocol/json/json.h"
#include "protocol/json/json_reader.h"
#include "src/commands/commands.h"
#include "src/commands/dispatch.h"
#include "src/commands/link.h"
#include "src/state/data_dir.h"
#include "src/state/key_file.h"
#include "src/state/owner_key.h"
#include "src/state/pinned.h"
#include "src/state/remembered.h"
#include "paired_here.h"
#include "temp_data_home.h"

namespace app {

// The stand-in Core answers an op with this JSON text instead.
inline stand_in::OpFault reply_with(std::string json) {
  stand_in::OpFault fault;
  fault.reply = std::move(json);
  return fault;
}

// The stand-in Core answers an op with an error carrying this message.
inline stand_in::OpFault error_with(std::string message) {
  stand_in::OpFault fault;
  fault.error = std::move(message);
  return fault;
}

class CoreOnLoopback : public TempDataHome {
 protected:
  void SetUp() override {
    TempDataHome::SetUp();
    auto started = stand_in::LoopbackCore::start();
    ASSERT_TRUE(started.ok()) << started.error();
    server = std::move(*started);
  }

  stand_in::Core& core() { return server->core(); }

  // Runs f(CoreState&, CoreKnobs&) on the stand-in Core under its lock.
  template <class F>
  auto with_state(F&& f) {
    return core().with_state(std::forward<F>(f));
  }

  // What pairing leaves behind, without the pairing exchange (paired_here.h).
  void pair_here() { app::pair_here(dir_, *server); }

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
  // The connection in the Link's slot; null when it is empty.
  korvend::Connection cached_connection() {
    return run([](Link& l) -> asio::awaitable<korvend::Connection> {
      LinkGuard held = co_await l.lock();
      co_return held.slot();
    }(link));
  }
  bool link_holds_connection() { return cached_connection() != nullptr; }

  // No test may browse the real network: a lost Core is simply not found.
  static Reconnect no_discovery() {
    return Reconnect{[](const std::string&, const korvend::PassedOver&) -> asio::awaitable<protocol::Result<std::vector<korvend::DiscoveredCore>>> {
      co_return std::vector<korvend::DiscoveredCore>{};
    }};
  }

  // Waits up to twenty seconds for `ready` (a loaded machine may take that long).
  template <class F>
  static bool eventually(F ready) {
    for (int i = 0; i < 2000; ++i) {
      if (ready()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return ready();
  }

  asio::thread_pool workers{4};
  asio::thread_pool blocking{2};
  App app{kAppIdentifier, &workers, &blocking};
  std::unique_ptr<stand_in::LoopbackCore> server;
  Link link;  // goes first, releasing its connection while the server still runs
};

}  // namespace app
