#include "src/commands/link.h"

#include <gtest/gtest.h>

#include <asio.hpp>
#include <atomic>
#include <chrono>
#include <future>
#include <stdexcept>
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
  // toupper is undefined for negative values, which a plain char can hold, hence the cast to
  // unsigned char first.
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// A UDP port on loopback that nothing listens on.
asio::ip::udp::endpoint dead_address() {
  // Port 0 lets the system choose a free port. The endpoint is read while the socket is still
  // open, and the port is released on return.
  asio::io_context io;
  asio::ip::udp::socket socket(io, asio::ip::udp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
  return socket.local_endpoint();
}

// Fixture with one running Core whose key is the pinned identity: id_ is that key in hexadecimal
// and address_ is its address as text, the two values that core.json stores.
class EnsureLink : public TempDataHome {
 protected:
  void SetUp() override {
    TempDataHome::SetUp();
    // The handler gives the same answer to everything, as these tests look at connecting and not
    // at replies.
    auto started = stand_in::QuicServer::start([](std::string_view, const stand_in::ClientInfo&) {
      return std::string(R"({"op":"ack"})");
    });
    ASSERT_TRUE(started.ok()) << started.error();
    core_ = std::move(started).value();
    id_ = protocol::to_hex(core_->key());
    address_ = korvend::address_text(core_->address());
  }
  void TearDown() override {
    // The server stops before the base class takes down what its own SetUp prepared, the reverse
    // of the order in SetUp.
    core_.reset();
    TempDataHome::TearDown();
  }

  // Without an id the real Core's is saved. An absent last_addr is saved as absent, which forces
  // ensure_link to browse.
  void remember(std::optional<std::string> last_addr, std::optional<std::string> id = std::nullopt,
                std::optional<std::string> name = std::nullopt) {
    ASSERT_TRUE(save_remembered(dir_, Remembered{id.value_or(id_), last_addr, name}).ok());
  }

  // Discovery that returns `cores` (or fails with `failure`) and counts its calls.
  Reconnect finding(std::vector<DiscoveredCore> cores, std::string failure = "") {
    Reconnect reconnect;
    reconnect.limits.handshake = 2s;  // short, for the addresses that never answer
    // cores and failure are captured by copy, so the Reconnect can be used after finding has
    // returned. An empty failure means that the browse succeeds, possibly with an empty list.
    reconnect.find_cores = [this, cores, failure](const std::string&, const korvend::PassedOver&) -> asio::awaitable<Result<std::vector<DiscoveredCore>>> {
      ++browses_;
      if (!failure.empty()) co_return protocol::fail(failure);
      co_return cores;
    };
    return reconnect;
  }
  DiscoveredCore advertised(std::string id, std::vector<asio::ip::udp::endpoint> addrs) {
    return DiscoveredCore{"core-a", std::move(addrs), {{"id", std::move(id)}, {"name", "Core A"}}};
  }

  // Works on the fixture's own link_, so successive calls within one test see the connection that
  // an earlier one left there.
  Result<Connection> ensure(const Reconnect& reconnect) {
    return loopback::run(pool_, ensure_link(dir_, link_, reconnect));
  }
  Connection cached() {
    // The slot is reached only through the guard, so this waits for any running ensure_link. The
    // lambda is a temporary that lives until the whole return expression is evaluated, which keeps
    // its captured this valid while the coroutine runs.
    return loopback::run(pool_, [this]() -> asio::awaitable<Connection> {
      LinkGuard held = co_await link_.lock();
      co_return held.slot();
    }());
  }

  // Declared before link_ and core_, and therefore destroyed after them.
  asio::thread_pool pool_{2};
  Link link_;
  std::unique_ptr<stand_in::QuicServer> core_;
  std::string id_, address_;
  // Atomic because find_cores runs on the pool's threads while the test's own thread reads and
  // resets the count.
  std::atomic<int> browses_{0};
};

TEST_F(EnsureLink, ConnectsToTheSavedAddressWithThePinAndThenReusesTheConnection) {
  remember(address_, std::nullopt, "lab");
  const std::string saved = read("core.json");
  // Discovery would return an empty list here, so success can come only from the saved address.
  Result<Connection> first = ensure(finding({}));
  ASSERT_TRUE(first.ok()) << first.error();
  EXPECT_EQ(browses_, 0);
  // A connection over the saved address leaves the file's text as it was, name included.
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
    // The optional gives the spawned coroutine a default-constructible result, whatever
    // Result<Connection> itself offers.
    return asio::co_spawn(
        pool_,
        [&]() -> asio::awaitable<std::optional<Result<Connection>>> {
          co_return co_await ensure_link(dir_, link_, reconnect);
        },
        asio::use_future);
  };
  // Both calls are started before either future is waited for; otherwise they would run one after
  // the other and prove nothing about overlap.
  auto a = spawn(), b = spawn();
  Result<Connection> first = *a.get(), second = *b.get();
  ASSERT_TRUE(first.ok()) << first.error();
  ASSERT_TRUE(second.ok()) << second.error();
  // One of the two waited for the lock and then took the connection that the other had put in the
  // slot.
  EXPECT_EQ(first.value(), second.value());
  EXPECT_EQ(cached(), first.value());
}

TEST_F(EnsureLink, ReplacesAConnectionThatClosedAndKeepsItWhenTheReconnectFails) {
  remember(address_);
  Result<Connection> first = ensure(finding({}));
  ASSERT_TRUE(first.ok()) << first.error();
  core_->close_all(0, "going away");
  // The close reaches the client some time after the server sends it. The loop allows 200 steps of
  // 10 ms, about two seconds, before the assertion reports that it never came.
  for (int i = 0; i < 200 && !korvend::close_reason(first.value()); ++i) std::this_thread::sleep_for(10ms);
  ASSERT_TRUE(korvend::close_reason(first.value()));

  Result<Connection> second = ensure(finding({}));
  ASSERT_TRUE(second.ok()) << second.error();
  EXPECT_NE(second.value(), first.value());
  EXPECT_EQ(cached(), second.value());

  core_->close_all(0, "going away");
  for (int i = 0; i < 200 && !korvend::close_reason(second.value()); ++i) std::this_thread::sleep_for(10ms);
  // With the server stopped the saved address no longer answers, and the empty discovery offers no
  // other.
  core_->stop();
  Result<Connection> third = ensure(finding({}));
  ASSERT_FALSE(third.ok());
  EXPECT_EQ(third.error(), "the paired Core is not on this network");
  // A failed reconnect does not clear the slot: it still holds the second connection, which is
  // closed. A filled slot therefore does not mean an open connection.
  EXPECT_EQ(cached(), second.value());
}

TEST_F(EnsureLink, FindsTheCoreByItsIdWhenTheSavedAddressFailsAndSavesTheNewAddress) {
  // Four saved values that give no connection: an address where nothing listens, none at all, a
  // host name in place of a numeric address, and the right address behind a space. Each must lead
  // to exactly one browse.
  for (const std::optional<std::string>& saved :
       {std::optional<std::string>(korvend::address_text(dead_address())), std::optional<std::string>(),
        std::optional<std::string>("core.local:7443"), std::optional<std::string>(" " + address_)}) {
    remember(saved, std::nullopt, "lab \"one\"");
    browses_ = 0;
    // A new Link for each value, as the connection from the previous round would otherwise be
    // returned without reading core.json.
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
    // The whole text is compared: the new address is stored while the id and the name, with its
    // quotes escaped, are carried over.
    EXPECT_EQ(read("core.json"),
              "{\"id\":\"" + id_ + "\",\"last_addr\":\"" + address_ + "\",\"name\":\"lab \\\"one\\\"\"}");
  }
}

TEST_F(EnsureLink, ASavedIdInUpperCaseIsReachableOnlyByTheSavedAddress) {
  // Upper-case digits decode to the same key, so pinning works and the saved address connects.
  remember(address_, upper(id_));
  Link by_address;
  EXPECT_TRUE(loopback::run(pool_, ensure_link(dir_, by_address, finding({}))).ok());

  // The announced id is compared as text: a saved "AB..." does not match an announced "ab...",
  // although both name the same key. The call above used its own Link so that link_ is still empty
  // here.
  remember(std::nullopt, upper(id_));
  Result<Connection> by_id = ensure(finding({advertised(id_, {core_->address()})}));
  ASSERT_FALSE(by_id.ok());
  EXPECT_EQ(by_id.error(), "the paired Core is not on this network");
}

TEST_F(EnsureLink, FailsWithTheTextOfTheStepThatFailedAndLeavesTheSlotEmpty) {
  const std::string other_id(64, '5');  // a key the Core does not have
  // The rows follow the order of the steps: reading core.json, decoding the id, browsing, then
  // connecting. "bad id" carries a working address and still fails, so the id is checked before
  // any connection; a core.json without an id counts as not paired.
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
      {"the Core has no address", "{\"id\":\"" + id_ + "\"}", {advertised(id_, {})}, "",
       "the paired Core is not on this network"},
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
    // Removed each round so that a row without a file does not find the one from the row before.
    std::filesystem::remove(dir_ / "core.json");
    if (c.core_json) write("core.json", *c.core_json);
    Result<Connection> connection = ensure(finding(c.cores, c.browse_failure));
    ASSERT_FALSE(connection.ok()) << c.what;
    const std::string& text = connection.error();
    // The three dots are cut off before comparing: "connect: ..." requires only that the text
    // starts with "connect: ", since the rest varies with system and port.
    if (c.expected.ends_with("...")) {
      EXPECT_TRUE(text.starts_with(c.expected.substr(0, c.expected.size() - 3))) << c.what << ": " << text;
    } else {
      EXPECT_EQ(text, c.expected) << c.what;
    }
    // This also keeps the rows independent, because they all share link_.
    EXPECT_EQ(cached(), nullptr) << c.what;
  }
}

// Stand-in Cores with keys of their own, which must never be sent a request.
struct Impostors {
  // Each server gets its own key, so a client that pins id_ must turn it down during the
  // handshake.
  explicit Impostors(std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
      auto started = stand_in::QuicServer::start([](std::string_view, const stand_in::ClientInfo&) {
        return std::string(R"({"op":"ack"})");
      });
      // Fatal gtest assertions cannot be used in a constructor, so a failed start is thrown and
      // ends the test that way.
      if (!started.ok()) throw std::runtime_error(started.error());
      servers.push_back(std::move(started).value());
    }
  }
  // In the order of servers, so fakes[0] in the tests is the address of servers[0].
  std::vector<asio::ip::udp::endpoint> addresses() const {
    std::vector<asio::ip::udp::endpoint> out;
    for (const auto& server : servers) out.push_back(server->address());
    return out;
  }
  // Summed over the servers: zero means that none of them received a request, whichever was tried.
  std::size_t requests() const {
    std::size_t n = 0;
    for (const auto& server : servers) n += server->requests();
    return n;
  }
  std::vector<std::unique_ptr<stand_in::QuicServer>> servers;
};

TEST_F(EnsureLink, TriesEveryAddressAnnouncedForTheIdUntilOneCarriesThePinnedKey) {
  Impostors impostors(16);
  const std::vector<asio::ip::udp::endpoint> fakes = impostors.addresses();
  std::vector<DiscoveredCore> sixteen;
  // Sixteen separate announcements with one address each; all_addresses below covers the other
  // shape, one announcement with seventeen addresses.
  for (const auto& address : fakes) sixteen.push_back(advertised(id_, {address}));
  std::vector<DiscoveredCore> sixteen_then_core = sixteen;
  sixteen_then_core.push_back(advertised(id_, {core_->address()}));
  std::vector<asio::ip::udp::endpoint> all_addresses = fakes;
  all_addresses.push_back(core_->address());
  // The Core comes last in each row, so giving up after the first few wrong keys would fail.
  const struct {
    const char* what;
    std::optional<std::string> saved;
    std::vector<DiscoveredCore> cores;
  } cases[] = {
      {"sixteen copies of the id, the Core last", std::nullopt, sixteen_then_core},
      {"a saved impostor, then the copies", korvend::address_text(fakes[0]), sixteen_then_core},
      {"one announcement, the Core's address last", std::nullopt, {advertised(id_, all_addresses)}},
      {"a Core without address, then dead ones, then the Core", std::nullopt,
       {advertised(id_, {}), advertised(id_, {dead_address()}), advertised(id_, {dead_address(), core_->address()})}},
  };
  for (const auto& c : cases) {
    remember(c.saved);
    Link fresh;
    Result<Connection> connection = loopback::run(pool_, ensure_link(dir_, fresh, finding(c.cores)));
    ASSERT_TRUE(connection.ok()) << c.what << ": " << connection.error();
    // Only the address that carried the pinned key is stored, replacing the impostor's address
    // that the second row had saved.
    EXPECT_EQ(load_remembered(dir_)->last_addr, address_) << c.what;
  }
  EXPECT_EQ(impostors.requests(), 0u);
}

TEST_F(EnsureLink, BrowsesAgainWithoutTheAddressesTriedWhenCopiesTookEveryPlace) {
  // A browse keeps so many places for the id; the Core gets one once the copies are left out.
  Impostors impostors(16);
  const std::vector<asio::ip::udp::endpoint> fakes = impostors.addresses();
  std::vector<korvend::PassedOver> seen;
  Reconnect reconnect = finding({});
  // Replaces the function from finding, whose short handshake limit stays in force. It models a
  // browse with limited room: sixteen impostors first, and the Core only when all of them are
  // passed over.
  reconnect.find_cores = [&](const std::string&,
                             const korvend::PassedOver& passed_over) -> asio::awaitable<Result<std::vector<DiscoveredCore>>> {
    seen.push_back(passed_over);
    std::vector<DiscoveredCore> listed;
    for (const auto& address : fakes) {
      if (!passed_over.contains(address)) listed.push_back(advertised(id_, {address}));
    }
    if (listed.empty()) listed.push_back(advertised(id_, {core_->address()}));
    co_return listed;
  };
  remember(std::nullopt);
  Result<Connection> connection = ensure(reconnect);
  ASSERT_TRUE(connection.ok()) << connection.error();
  EXPECT_EQ(load_remembered(dir_)->last_addr, address_);
  // The first browse passes over nothing. Its sixteen addresses all fail and are handed to the
  // second, which then lists the Core; a third is not needed.
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_TRUE(seen[0].empty());
  EXPECT_EQ(seen[1], korvend::PassedOver(fakes.begin(), fakes.end()));
  EXPECT_EQ(impostors.requests(), 0u);
}

TEST_F(EnsureLink, WhenNoAnnouncedAddressCarriesThePinnedKeyItGivesUpWithTheTextsOfOneCandidate) {
  Impostors impostors(16);
  std::vector<DiscoveredCore> sixteen;
  for (const auto& address : impostors.addresses()) sixteen.push_back(advertised(id_, {address}));
  const std::string impostor_text = "the device answering for the paired Core presents another identity (connection failed: ";
  // Addresses that fail at once, new ones at every browse: the attempts end all the same.
  unsigned short next_port = 1000;
  // Every browse announces 20 ports not seen before, so passing over tried addresses never empties
  // the list. Only a limit on the attempts can end this case.
  Reconnect endless = finding({});
  endless.find_cores = [&](const std::string&,
                           const korvend::PassedOver&) -> asio::awaitable<Result<std::vector<DiscoveredCore>>> {
    ++browses_;
    std::vector<DiscoveredCore> listed;
    for (int i = 0; i < 20; ++i) {
      listed.push_back(advertised(id_, {asio::ip::udp::endpoint(asio::ip::make_address("::1"), next_port++)}));
    }
    co_return listed;
  };
  // When candidates fail in different ways the wrong identity is reported before the timeout, as
  // the dead address followed by an impostor shows. It also replaces the text about the Core not
  // being on the network when the later browse finds nothing.
  const struct {
    const char* what;
    std::optional<std::string> saved;
    Reconnect reconnect;
    std::string expected;  // the start of the text
  } cases[] = {
      {"sixteen impostors", std::nullopt, finding(sixteen), impostor_text},
      {"a saved impostor, no Core found", korvend::address_text(impostors.servers[0]->address()), finding({}),
       impostor_text},
      {"a dead address, then an impostor", std::nullopt,
       finding({advertised(id_, {dead_address()}), advertised(id_, {impostors.servers[1]->address()})}),
       impostor_text},
      {"dead addresses", std::nullopt, finding({advertised(id_, {dead_address(), dead_address()})}),
       "timed out connecting to 127.0.0.1:"},
      {"an endless supply", std::nullopt, endless, "connect: "},
  };
  for (const auto& c : cases) {
    remember(c.saved);
    // Reset per row, as the bounds below apply to a single call.
    browses_ = 0;
    Link fresh;
    Result<Connection> connection = loopback::run(pool_, ensure_link(dir_, fresh, c.reconnect));
    ASSERT_FALSE(connection.ok()) << c.what;
    EXPECT_TRUE(connection.error().starts_with(c.expected)) << c.what << ": " << connection.error();
    // At least one browse shows that a failed saved address does not end the call; the upper bound
    // holds even for the endless supply.
    EXPECT_GE(browses_, 1) << c.what;
    EXPECT_LE(browses_, kMaxRediscoveryBrowses) << c.what;
  }
  EXPECT_EQ(impostors.requests(), 0u);
}

// A rediscovery that waits until `release` is set, after telling that it began.
Reconnect held_open(std::promise<void>& began, std::atomic<bool>& release, std::vector<DiscoveredCore> cores) {
  Reconnect reconnect;
  // began and release are captured by reference and must outlive the browse; cores is copied.
  reconnect.find_cores = [&began, &release, cores](const std::string&, const korvend::PassedOver&) -> asio::awaitable<Result<std::vector<DiscoveredCore>>> {
    // A promise can be set only once, so one Reconnect from here serves a single browse.
    began.set_value();
    asio::steady_timer tick(co_await asio::this_coro::executor);
    while (!release) {
      // Waiting on a timer gives the thread back to the pool between checks, so the other commands
      // can run meanwhile.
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
  // The coroutine keeps references to link and reconnect, so both must stay alive until its future
  // is ready.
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
    // Written so that its absence after forget_core means something.
    ASSERT_TRUE(save_pinned(dir_, protocol::CorePublic{protocol::Bytes(32, 1), protocol::Bytes(1952, 2)}).ok());
    Link link;
    std::promise<void> began;
    std::atomic<bool> release{false};
    const Reconnect slow = held_open(began, release, {advertised(id_, {core_->address()})});
    const Reconnect quick = finding({advertised(id_, {core_->address()})});
    auto rediscovering = spawn_link(link, slow);
    // Once the browse has begun, the first command is inside ensure_link, and forget_core is
    // started into that situation.
    ASSERT_EQ(began.get_future().wait_for(10s), std::future_status::ready);

    auto forgotten = asio::co_spawn(
        commands,
        [&]() -> asio::awaitable<std::optional<CommandResult>> {
          // Lives in the coroutine's frame, so it stays valid while forget_core is suspended.
          const App app;
          co_return co_await forget_core(app, link);
        },
        asio::use_future);
    std::vector<std::future<std::optional<Result<Connection>>>> later;
    for (int i = 0; i < 3; ++i) later.push_back(spawn_link(link, quick));
    // Released only after forget_core and three more calls have been started, so that they compete
    // for the Link in an order that changes between the 30 rounds.
    release = true;
    // The slow command still succeeds and saves the address it found, so forget_core has a freshly
    // written pairing to remove.
    EXPECT_TRUE(rediscovering.get()->ok());
    ASSERT_EQ(forgotten.get()->value(), "null");
    // Checked while the later calls may still be running.
    EXPECT_FALSE(exists("core.json"));
    EXPECT_FALSE(exists("pinned.json"));

    for (auto& call : later) {
      Result<Connection> connection = *call.get();
      // Either outcome is right: a call that got the Link before forget_core connects, and one
      // after it finds no pairing.
      if (!connection.ok()) {
        EXPECT_EQ(connection.error(), "this app is not paired with a Core");
      }
    }
    // Checked again once every call has ended, as a late save would show only now.
    EXPECT_FALSE(exists("core.json"));
    EXPECT_FALSE(exists("pinned.json"));
  }
  commands.join();
}

TEST_F(EnsureLink, APinnedKeyMismatchNamesBothKeys) {
  const std::string other_id(64, '5');
  // Saved and announced ids agree, so the search reaches the Core and only the key in its
  // handshake differs.
  remember(std::nullopt, other_id);
  Result<Connection> connection = ensure(finding({advertised(other_id, {core_->address()})}));
  ASSERT_FALSE(connection.ok());
  // Each key is shortened to its first 16 hexadecimal digits, which for other_id are sixteen
  // fives.
  EXPECT_NE(connection.error().find("peer presented " + id_.substr(0, 16) + " but 5555555555555555 was expected"),
            std::string::npos)
      << connection.error();
}

}  // namespace
}  // namespace app
