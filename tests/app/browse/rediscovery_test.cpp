// ensure_link finding the paired Core again by its id among a crowd, against the
// test responder. ctest starts this program under unshare -rn; anywhere else the
// test skips rather than send multicast.
#include <gtest/gtest.h>

#include <chrono>
#include <future>

#include <asio/co_spawn.hpp>
#include <asio/use_future.hpp>

#include "app/core_on_loopback.h"
#include "fake_responder.h"
#include "private_network.h"
#include "src/state/core_address.h"
#include "stand_in/quic_server.h"

namespace app {
namespace {

using korvend::testing::AdvertisedCore;
using korvend::testing::FakeResponder;

class Rediscovery : public CoreOnLoopback {
 protected:
  void SetUp() override {
    std::string why = korvend::testing::prepare_private_network();
    if (!why.empty()) GTEST_SKIP() << why;
    CoreOnLoopback::SetUp();
  }

  // Pairs with no saved address (straight to discovery), lets `crowd` answer the
  // browse first, then announces the paired Core until ensure_link returns its
  // result. Unless `core_answers`, the Core only announces, always after the crowd.
  protocol::Result<korvend::Connection> rediscover_behind(std::vector<AdvertisedCore> crowd, bool core_answers = true) {
    pair_here();
    if (auto saved = save_remembered(dir_, Remembered{server->id_hex(), std::nullopt, std::nullopt}); !saved.ok()) {
      return saved.failure();
    }
    Link fresh;
    auto fakes = FakeResponder::start(std::move(crowd));
    if (!fakes.ok()) return fakes.failure();
    auto linked = asio::co_spawn(
        workers,
        [&]() -> asio::awaitable<std::optional<protocol::Result<korvend::Connection>>> {
          co_return co_await ensure_link(dir_, fresh, nearby_cores(blocking.get_executor()));
        },
        asio::use_future);
    EXPECT_TRUE(korvend::testing::wait_for_answer(**fakes));
    const unsigned short port = parse_socket_address(server->address_text())->port();
    auto real = FakeResponder::start(
        {AdvertisedCore{"lab", "lab.local.", port, {"127.0.0.1"}, {"id=" + server->id_hex(), "state=active"}}});
    EXPECT_TRUE(real.ok()) << real.error();
    if (real.ok()) {
      (*real)->set_answering(core_answers);
      do {
        (*real)->announce();
      } while (linked.wait_for(std::chrono::milliseconds(100)) != std::future_status::ready);
    }
    return *linked.get();
  }
};

TEST_F(Rediscovery, FindsThePairedCoreAfterSixtyFourFakes) {
  for (bool with_ids : {false, true}) {
    protocol::Result<korvend::Connection> connection = rediscover_behind(korvend::testing::crowd(64, with_ids));
    ASSERT_TRUE(connection.ok()) << connection.error() << (with_ids ? " (fakes with ids)" : " (fakes without ids)");
    EXPECT_EQ(load_remembered(dir_)->last_addr, server->address_text());
  }
}

TEST_F(Rediscovery, ReachesThePairedCoreBehindSixteenCopiesOfItsIdAndSendsTheCopiesNothing) {
  for (const char* first_label : {"copy-0", "lab"}) {
    SCOPED_TRACE(first_label);
    // Stand-in Cores with keys of their own, announced with the paired Core's id
    // (the first under the paired Core's own instance name in one round), which
    // take every place of each browse before the paired Core's announcements.
    std::vector<std::unique_ptr<stand_in::QuicServer>> impostors;
    std::vector<AdvertisedCore> copies;
    for (int i = 0; i < 16; ++i) {
      auto started = stand_in::QuicServer::start(
          [](std::string_view, const stand_in::ClientInfo&) { return std::string(R"({"op":"ack"})"); });
      ASSERT_TRUE(started.ok()) << started.error();
      const std::string label = i == 0 ? first_label : "copy-" + std::to_string(i);
      copies.push_back(AdvertisedCore{label, "copy-" + std::to_string(i) + ".local.", (*started)->address().port(),
                                      {"127.0.0.1"}, {"id=" + server->id_hex()}});
      impostors.push_back(std::move(started).value());
    }
    protocol::Result<korvend::Connection> connection = rediscover_behind(copies, false);
    ASSERT_TRUE(connection.ok()) << connection.error();
    EXPECT_EQ(load_remembered(dir_)->last_addr, server->address_text());
    for (const auto& impostor : impostors) EXPECT_EQ(impostor->requests(), 0u);
  }
}

}  // namespace
}  // namespace app
