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

#include "fake_core/fake_core.h"
#include "fake_core/stand_in_core.h"
#include "korvend/quic/connection.h"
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

class CoreOnLoopback : public TempDataHome {
 protected:
  void SetUp() override {
    TempDataHome::SetUp();
    if (HasFatalFailure()) return;
    fake_core::Options options;
    options.seed = core.keys().identity_seed.bytes;
    auto started = fake_core::FakeCore::start(
        [this](std::string_view request, const fake_core::ClientInfo& client) {
          return core.handle(request, client.key);
        },
        options);
    ASSERT_TRUE(started.ok()) << started.error();
    server = std::move(started).value();
  }

  void TearDown() override {
    core.stop_waiting();
    if (server) server->stop();
    workers.join();
    blocking.join();
    TempDataHome::TearDown();
  }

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
    core.with_state([&](fake_core::CoreState& state, fake_core::CoreKnobs&) { state.pairing = pairing; });
    ASSERT_TRUE(save_pinned(dir_, fake_core::head_public(core.keys())).ok());
    ASSERT_TRUE(save_remembered(dir_, Remembered{core.id_hex(), korvend::address_text(server->address()), std::nullopt}).ok());
  }

  // Runs one command on the workers and waits for its outcome.
  CommandResult run(asio::awaitable<CommandResult> command) {
    auto wrapped = [](asio::awaitable<CommandResult> c) -> asio::awaitable<std::optional<CommandResult>> {
      co_return co_await std::move(c);
    };
    return std::move(*asio::co_spawn(workers, wrapped(std::move(command)), asio::use_future).get());
  }

  template <class F>
  auto with_state(F&& f) {
    return core.with_state(std::forward<F>(f));
  }

  fake_core::StandInCore core;
  std::unique_ptr<fake_core::FakeCore> server;
  asio::thread_pool workers{2};
  asio::thread_pool blocking{1};
  App app{kAppIdentifier, &workers, &blocking};
  Link link;
};

}  // namespace app
