// ensure_link finding the paired Core again by its id among a crowd, against the
// test responder. ctest starts this program under unshare -rn; anywhere else the
// test skips rather than send multicast.
#include <gtest/gtest.h>

#include <asio/co_spawn.hpp>
#include <asio/use_future.hpp>

#include "app/core_on_loopback.h"
#include "fake_responder.h"
#include "private_network.h"
#include "src/state/core_address.h"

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
};

TEST_F(Rediscovery, FindsThePairedCoreAfterSixtyFourFakes) {
  for (bool with_ids : {false, true}) {
    pair_here();
    // No saved address: straight to discovery.
    ASSERT_TRUE(save_remembered(dir_, Remembered{server->id_hex(), std::nullopt, std::nullopt}).ok());
    Link fresh;
    auto fakes = FakeResponder::start(korvend::testing::crowd(64, with_ids));
    ASSERT_TRUE(fakes.ok()) << fakes.error();
    auto linked = asio::co_spawn(
        workers,
        [&]() -> asio::awaitable<std::optional<protocol::Result<korvend::Connection>>> {
          co_return co_await ensure_link(dir_, fresh, nearby_cores(blocking.get_executor()));
        },
        asio::use_future);
    ASSERT_TRUE(korvend::testing::wait_for_answer(**fakes));
    const unsigned short port = parse_socket_address(server->address_text())->port();
    auto real = FakeResponder::start(
        {AdvertisedCore{"lab", "lab.local.", port, {"127.0.0.1"}, {"id=" + server->id_hex(), "state=active"}}});
    ASSERT_TRUE(real.ok()) << real.error();
    (*real)->announce();

    protocol::Result<korvend::Connection> connection = *linked.get();
    ASSERT_TRUE(connection.ok()) << connection.error() << (with_ids ? " (fakes with ids)" : " (fakes without ids)");
    EXPECT_EQ(load_remembered(dir_)->last_addr, server->address_text());
  }
}

}  // namespace
}  // namespace app
