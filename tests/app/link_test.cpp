#include "src/commands/link.h"

#include <gtest/gtest.h>

#include <asio.hpp>
#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "stand_in/quic_server.h"
#include "korvend/loopback.h"
#include "protocol/bytes.h"
#include "src/commands/commands.h"
#include "src/state/pinned.h"
#include "src/state/remembered.h"
#include "temp_data_home.h"

namespace app {
namespace {

using namespace std::chrono_literals;
using korvend::Connection;
using korvend::DiscoveredCore;
using protocol::Result;

std::string upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// A UDP port on loopback that nothing listens on.
asio::ip::udp::endpoint dead_address() {
  asio::io_context io;
  asio::ip::udp::socket socket(io, asio::ip::udp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
  return socket.local_endpoint();
}

class EnsureLink : public TempDataHome {
 protected:
  void SetUp() override {
    TempDataHome::SetUp();
    auto started = stand_in::QuicServer::start([](std::string_view, const stand_in::ClientInfo&) {
      return std::string(R"({"op":"ack"})");
    });
    ASSERT_TRUE(started.ok()) << started.error();
    core_ = std::move(started).value();
    id_ = protocol::to_hex(core_->key());
    address_ = korvend::address_text(core_->address());
  }
  void TearDown() override {
    core_.reset();
    TempDataHome::TearDown();
  }

  void remember(std::optional<std::string> last_addr, std::optional<std::string> id = std::nullopt,
                std::optional<std::string> name = std::nullopt) {
    ASSERT_TRUE(save_remembered(dir_, Remembered{id.value_or(id_), last_addr, name}).ok());
  }

  // Discovery that returns `cores` (or fails with `failure`) and counts its calls.
  Reconnect finding(std::vector<DiscoveredCore> cores, std::string failure = "") {
    Reconnect reconnect;
    reconnect.limits.handshake = 2s;  // short, for the addresses that never answer
    reconnect.find_cores = [this, cores, failure](const std::string&) -> asio::awaitable<Result<std::vector<DiscoveredCore>>> {
      ++browses_;
      if (!failure.empty()) co_return protocol::fail(failure);
      co_return cores;
    };
    return reconnect;
  }
  DiscoveredCore advertised(std::string id, std::vector<asio::ip::udp::endpoint> addrs) {
    return DiscoveredCore{"core-a", std::move(addrs), {{"id", std::move(id)}, {"name", "Core A"}}};
  }

  Result<Connection> ensure(const Reconnect& reconnect) {
    return loopback::run(pool_, ensure_link(dir_, link_, reconnect));
  }
  Connection cached() {
    return loopback::run(pool_, [this]() -> asio::awaitable<Connection> {
      LinkGuard held = co_await link_.lock();
      co_return held.slot();
    }());
  }

  asio::thread_pool pool_{2};
  Link link_;
  std::unique_ptr<stand_in::QuicServer> core_;
  std::string id_, address_;
  std::atomic<int> browses_{0};
};

TEST_F(EnsureLink, ConnectsToTheSavedAddressWithThePinAndThenReusesTheConnection) {
  remember(address_, std::nullopt, "lab");
  const std::string saved = read("core.json");
  Result<Connection> first = ensure(finding({}));
  ASSERT_TRUE(first.ok()) << first.error();
  EXPECT_EQ(browses_, 0);
  EXPECT_EQ(read("core.json"), saved);
  EXPECT_EQ(cached(), first.value());

  // While it is open nothing is read again: not even a missing core.json matters.
  std::filesystem::remove(dir_ / "core.json");
  Result<Connection> second = ensure(finding({}));
  ASSERT_TRUE(second.ok()) << second.error();
  EXPECT_EQ(second.value(), first.value());
}

TEST_F(EnsureLink, TwoCallsAtOnceMakeOneConnection) {
  remember(address_);
  Reconnect reconnect = finding({});
  auto spawn = [&] {
    return asio::co_spawn(
        pool_,
        [&]() -> asio::awaitable<std::optional<Result<Connection>>> {
          co_return co_await ensure_link(dir_, link_, reconnect);
        },
        asio::use_future);
  };
  auto a = spawn(), b = spawn();
  Result<Connection> first = *a.get(), second = *b.get();
  ASSERT_TRUE(first.ok()) << first.error();
  ASSERT_TRUE(second.ok()) << second.error();
  EXPECT_EQ(first.value(), second.value());
  EXPECT_EQ(cached(), first.value());
}

TEST_F(EnsureLink, ReplacesAConnectionThatClosedAndKeepsItWhenTheReconnectFails) {
  remember(address_);
  Result<Connection> first = ensure(finding({}));
  ASSERT_TRUE(first.ok()) << first.error();
  core_->close_all(0, "going away");
  for (int i = 0; i < 200 && !korvend::close_reason(first.value()); ++i) std::this_thread::sleep_for(10ms);
  ASSERT_TRUE(korvend::close_reason(first.value()));

  Result<Connection> second = ensure(finding({}));
  ASSERT_TRUE(second.ok()) << second.error();
  EXPECT_NE(second.value(), first.value());
  EXPECT_EQ(cached(), second.value());

  core_->close_all(0, "going away");
  for (int i = 0; i < 200 && !korvend::close_reason(second.value()); ++i) std::this_thread::sleep_for(10ms);
  core_->stop();
  Result<Connection> third = ensure(finding({}));
  ASSERT_FALSE(third.ok());
  EXPECT_EQ(third.error(), "the paired Core is not on this network");
  EXPECT_EQ(cached(), second.value());
}

TEST_F(EnsureLink, FindsTheCoreByItsIdWhenTheSavedAddressFailsAndSavesTheNewAddress) {
  for (const std::optional<std::string>& saved :
       {std::optional<std::string>(korvend::address_text(dead_address())), std::optional<std::string>(),
        std::optional<std::string>("core.local:7443"), std::optional<std::string>(" " + address_)}) {
    remember(saved, std::nullopt, "lab \"one\"");
    browses_ = 0;
    Link fresh;
    Result<Connection> connection = loopback::run(
        pool_, ensure_link(dir_, fresh,
                           finding({DiscoveredCore{"no-id", {core_->address()}, {}},
                                    advertised("ff" + id_.substr(2), {dead_address()}),
                                    advertised(upper(id_), {dead_address()}),
                                    advertised(id_, {core_->address(), dead_address()}),
                                    advertised(id_, {dead_address()})})));
    ASSERT_TRUE(connection.ok()) << saved.value_or("null") << ": " << connection.error();
    EXPECT_EQ(browses_, 1);
    EXPECT_EQ(read("core.json"),
              "{\"id\":\"" + id_ + "\",\"last_addr\":\"" + address_ + "\",\"name\":\"lab \\\"one\\\"\"}");
  }
}

TEST_F(EnsureLink, ASavedIdInUpperCaseIsReachableOnlyByTheSavedAddress) {
  remember(address_, upper(id_));
  Link by_address;
  EXPECT_TRUE(loopback::run(pool_, ensure_link(dir_, by_address, finding({}))).ok());

  remember(std::nullopt, upper(id_));
  Result<Connection> by_id = ensure(finding({advertised(id_, {core_->address()})}));
  ASSERT_FALSE(by_id.ok());
  EXPECT_EQ(by_id.error(), "the paired Core is not on this network");
}

TEST_F(EnsureLink, FailsWithTheTextOfTheStepThatFailedAndLeavesTheSlotEmpty) {
  const std::string other_id(64, '5');  // a key the Core does not have
  const struct {
    const char* what;
    std::optional<std::string> core_json;  // written as it is; none: no file
    std::vector<DiscoveredCore> cores;
    std::string browse_failure;
    std::string expected;  // the whole text, or its start when it ends in "..."
  } cases[] = {
      {"no core.json", std::nullopt, {}, "", "this app is not paired with a Core"},
      {"unreadable core.json", "{\"last_addr\":null}", {}, "", "this app is not paired with a Core"},
      {"bad id", R"({"id":"xyz","last_addr":")" + address_ + "\"}", {}, "", "bad core id"},
      {"id with a space", "{\"id\":\"" + id_ + " \"}", {}, "", "bad core id"},
      {"browse fails", "{\"id\":\"" + id_ + "\"}", {}, "browser failed", "browser failed"},
      {"nobody has the id", "{\"id\":\"" + id_ + "\"}",
       {DiscoveredCore{"x", {core_->address()}, {{"name", "x"}}}, advertised(other_id, {core_->address()})}, "",
       "the paired Core is not on this network"},
      {"the Core has no address", "{\"id\":\"" + id_ + "\"}",
       {advertised(id_, {}), advertised(id_, {core_->address()})}, "", "the paired Core is not on this network"},
      {"only over IPv6", "{\"id\":\"" + id_ + "\"}",
       {advertised(id_, {asio::ip::udp::endpoint(asio::ip::make_address("::1"), core_->address().port())})}, "",
       "connect: ..."},
      {"another key at the address", "{\"id\":\"" + other_id + "\",\"last_addr\":\"" + address_ + "\"}",
       {advertised(other_id, {core_->address()})}, "",
       "the device answering for the paired Core presents another identity (connection failed: ..."},
      {"found but gone", "{\"id\":\"" + id_ + "\"}", {advertised(id_, {dead_address()})}, "",
       "timed out connecting to 127.0.0.1:..."},
  };
  for (const auto& c : cases) {
    std::filesystem::remove(dir_ / "core.json");
    if (c.core_json) write("core.json", *c.core_json);
    Result<Connection> connection = ensure(finding(c.cores, c.browse_failure));
    ASSERT_FALSE(connection.ok()) << c.what;
    const std::string& text = connection.error();
    if (c.expected.ends_with("...")) {
      EXPECT_TRUE(text.starts_with(c.expected.substr(0, c.expected.size() - 3))) << c.what << ": " << text;
    } else {
      EXPECT_EQ(text, c.expected) << c.what;
    }
    EXPECT_EQ(cached(), nullptr) << c.what;
  }
}

// A rediscovery that waits until `release` is set, after telling that it began.
Reconnect held_open(std::promise<void>& began, std::atomic<bool>& release, std::vector<DiscoveredCore> cores) {
  Reconnect reconnect;
  reconnect.find_cores = [&began, &release, cores](const std::string&) -> asio::awaitable<Result<std::vector<DiscoveredCore>>> {
    began.set_value();
    asio::steady_timer tick(co_await asio::this_coro::executor);
    while (!release) {
      tick.expires_after(1ms);
      co_await tick.async_wait(asio::use_awaitable);
    }
    co_return cores;
  };
  return reconnect;
}

TEST_F(EnsureLink, NothingWritesThePairingBackOnceForgetCoreHasReturned) {
  // forget_core waits for a command whose rediscovery is under way, and a command that
  // gets the Link right after it must find the pairing gone: whichever order the threads
  // take, once forget_core returns no core.json, no pinned.json and no connection remain.
  asio::thread_pool commands(4);
  auto spawn_link = [&](Link& link, const Reconnect& reconnect) {
    return asio::co_spawn(
        commands,
        [&]() -> asio::awaitable<std::optional<Result<Connection>>> {
          co_return co_await ensure_link(dir_, link, reconnect);
        },
        asio::use_future);
  };
  for (int round = 0; round < 30; ++round) {
    SCOPED_TRACE(round);
    remember(std::nullopt);
    ASSERT_TRUE(save_pinned(dir_, protocol::CorePublic{protocol::Bytes(32, 1), protocol::Bytes(1952, 2)}).ok());
    Link link;
    std::promise<void> began;
    std::atomic<bool> release{false};
    const Reconnect slow = held_open(began, release, {advertised(id_, {core_->address()})});
    const Reconnect quick = finding({advertised(id_, {core_->address()})});
    auto rediscovering = spawn_link(link, slow);
    ASSERT_EQ(began.get_future().wait_for(10s), std::future_status::ready);

    auto forgotten = asio::co_spawn(
        commands,
        [&]() -> asio::awaitable<std::optional<CommandResult>> {
          const App app;
          co_return co_await forget_core(app, link);
        },
        asio::use_future);
    std::vector<std::future<std::optional<Result<Connection>>>> later;
    for (int i = 0; i < 3; ++i) later.push_back(spawn_link(link, quick));
    release = true;
    EXPECT_TRUE(rediscovering.get()->ok());
    ASSERT_EQ(forgotten.get()->value(), "null");
    EXPECT_FALSE(exists("core.json"));
    EXPECT_FALSE(exists("pinned.json"));

    for (auto& call : later) {
      Result<Connection> connection = *call.get();
      if (!connection.ok()) {
        EXPECT_EQ(connection.error(), "this app is not paired with a Core");
      }
    }
    EXPECT_FALSE(exists("core.json"));
    EXPECT_FALSE(exists("pinned.json"));
  }
  commands.join();
}

TEST_F(EnsureLink, APinnedKeyMismatchNamesBothKeys) {
  const std::string other_id(64, '5');
  remember(std::nullopt, other_id);
  Result<Connection> connection = ensure(finding({advertised(other_id, {core_->address()})}));
  ASSERT_FALSE(connection.ok());
  EXPECT_NE(connection.error().find("peer presented " + id_.substr(0, 16) + " but 5555555555555555 was expected"),
            std::string::npos)
      << connection.error();
}

}  // namespace
}  // namespace app
