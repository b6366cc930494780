// A test fixture for commands end to end: a fresh data directory, the stand-in
// Core behind a QUIC server on 127.0.0.1, worker pools like the app's, one Link,
// and a way to run a command to its end from the test's thread.
#pragma once

#include <asio.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <future>
#include <memory>
#include <optional>

#include "fake_core/stand_in_server.h"
#include "protocol/ed25519.h"
#include "protocol/owner_signature.h"
#include "protocol/pairing.h"
#include "src/commands/app.h"
#include "src/commands/commands.h"
#include "src/commands/link.h"
#include "src/state/key_file.h"
#include "src/state/owner_key.h"
#include "src/state/pinned.h"
#include "src/state/remembered.h"
#include "temp_data_home.h"

namespace app {

// The stand-in Core answers an op with this JSON text instead.
inline fake_core::OpFault reply_with(std::string json) {
  fake_core::OpFault fault;
  fault.reply = std::move(json);
  return fault;
}

// The stand-in Core answers an op with an error carrying this message.
inline fake_core::OpFault error_with(std::string message) {
  fake_core::OpFault fault;
  fault.error = std::move(message);
  return fault;
}

class CoreOnLoopback : public TempDataHome {
 protected:
  void SetUp() override {
    TempDataHome::SetUp();
    if (HasFatalFailure()) return;
    auto started = fake_core::StandInServer::start();
    ASSERT_TRUE(started.ok()) << started.error();
    stand_in = std::move(started).value();
  }

  void TearDown() override {
    stand_in.reset();
    workers.join();
    blocking.join();
    TempDataHome::TearDown();
  }

  fake_core::StandInCore& core() { return stand_in->core(); }

  // What pairing leaves behind, without the pairing exchange: pinned.json and
  // core.json in the data directory, and the stand-in Core paired with this
  // app's device, owner and epoch keys (created here when missing).
  void pair_here() {
    auto device = load_or_create_key(dir_, "device.key");
    auto owner = load_owner_key(dir_);
    auto epoch = load_or_create_key(dir_, "epoch.key");
    ASSERT_TRUE(device && owner && epoch);
    fake_core::Pairing pairing;
    auto owner_public = protocol::owner_public_key(*owner);
    pairing.owner_public.assign(owner_public.begin(), owner_public.end());
    pairing.epoch_public = protocol::epoch_public_key(protocol::Secret<32>(epoch->bytes));
    pairing.device = protocol::ed25519_public_key(protocol::Secret<32>(device->bytes));
    core().with_state([&](fake_core::CoreState& state, fake_core::CoreKnobs&) { state.pairing = pairing; });
    ASSERT_TRUE(save_pinned(dir_, fake_core::head_public(core().keys())).ok());
    ASSERT_TRUE(save_remembered(dir_, Remembered{stand_in->id_hex(), stand_in->address_text(), std::nullopt}).ok());
  }

  // Runs one command on the workers and waits for its outcome.
  CommandResult run(asio::awaitable<CommandResult> command) {
    auto wrapped = [](asio::awaitable<CommandResult> c) -> asio::awaitable<std::optional<CommandResult>> {
      co_return co_await std::move(c);
    };
    return std::move(*asio::co_spawn(workers, wrapped(std::move(command)), asio::use_future).get());
  }

  // The connection in the Link's slot; null when it is empty.
  korvend::Connection cached_connection() {
    auto peek = [](Link& l) -> asio::awaitable<korvend::Connection> {
      LinkGuard held = co_await l.lock();
      co_return held.slot();
    };
    return asio::co_spawn(workers, peek(link), asio::use_future).get();
  }

  // Runs f(CoreState&, CoreKnobs&) on the stand-in Core under its lock.
  template <class F>
  auto with_state(F&& f) {
    return core().with_state(std::forward<F>(f));
  }

  std::unique_ptr<fake_core::StandInServer> stand_in;
  asio::thread_pool workers{2};
  asio::thread_pool blocking{1};
  App app{kAppIdentifier, &workers, &blocking};
  Link link;
};

}  // namespace app
