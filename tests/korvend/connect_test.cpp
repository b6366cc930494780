#include <gtest/gtest.h>

#include <thread>

#include "fake_core/fake_core.h"
#include "korvend/quic/connection.h"
#include "korvend/quic/frame.h"
#include "loopback.h"

namespace {

using namespace std::chrono_literals;
using fake_core::FakeCore;

std::string echo(std::string_view request, const fake_core::ClientInfo&) { return std::string(request); }

std::unique_ptr<FakeCore> start_core(fake_core::Options options = {}) {
  auto core = FakeCore::start(echo, options);
  EXPECT_TRUE(core.ok()) << core.error();
  return core.ok() ? std::move(*core) : nullptr;
}

bool starts_with(const std::string& s, std::string_view prefix) { return s.rfind(prefix, 0) == 0; }

// Polls the server until `pred` holds or a second has passed.
template <class P>
bool eventually(P pred) {
  for (int i = 0; i < 100; ++i) {
    if (pred()) return true;
    std::this_thread::sleep_for(10ms);
  }
  return pred();
}

class Connect : public ::testing::Test {
 protected:
  asio::thread_pool pool{2};
};

TEST_F(Connect, UnpinnedLearnsTheCoreKey) {
  auto core = start_core();
  auto node = loopback::node(pool);
  auto r = loopback::run(pool, korvend::connect(node, core->address(), std::nullopt));
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->core_key, core->key());
  EXPECT_EQ(korvend::peer_ed25519_key(r->connection), core->key());
  EXPECT_FALSE(korvend::close_reason(r->connection));
}

TEST_F(Connect, PinnedToTheRightKeySucceeds) {
  auto core = start_core({.seed = loopback::seed_of(3)});
  auto node = loopback::node(pool);
  auto r = loopback::run(pool, korvend::connect(node, core->address(), core->key()));
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->core_key, core->key());
}

TEST_F(Connect, PinnedToAnotherKeyFailsWithBothPrefixes) {
  auto core = start_core();
  korvend::Ed25519Key pin = core->key();
  pin[31] ^= 1;  // differs only after the eighth byte: both hex parts read the same
  auto node = loopback::node(pool);
  auto r = loopback::run(pool, korvend::connect(node, core->address(), pin));
  ASSERT_FALSE(r.ok());
  const std::string hex = protocol::to_hex(std::span(pin.data(), 8));
  EXPECT_EQ(r.error(), "connection failed: certificate refused: peer presented " + hex + " but " + hex +
                           " was expected");
}

TEST_F(Connect, RefusedCertificatesAreConnectionFailures) {
  struct Case {
    fake_core::Certificate certificate;
    std::string text;  // empty: only the prefix is ours
  };
  const Case cases[] = {
      {fake_core::Certificate::with_intermediate, "certificate refused: certificates are self-standing"},
      {fake_core::Certificate::duplicate_key_header, "certificate refused: certificate does not carry one Ed25519 key"},
      {fake_core::Certificate::p256, ""},  // no Ed25519 handshake signature is possible
  };
  for (const Case& c : cases) {
    auto core = start_core({.certificate = c.certificate});
    auto node = loopback::node(pool);
    auto r = loopback::run(pool, korvend::connect(node, core->address(), std::nullopt));
    ASSERT_FALSE(r.ok()) << static_cast<int>(c.certificate);
    if (c.text.empty())
      EXPECT_TRUE(starts_with(r.error(), "connection failed: ")) << r.error();
    else
      EXPECT_EQ(r.error(), "connection failed: " + c.text);
  }
}

TEST_F(Connect, StalledHandshakeTimesOutWithTheAddress) {
  auto core = start_core();
  core->set_stalled(true);
  auto node = loopback::node(pool);
  const auto start = std::chrono::steady_clock::now();
  auto r = loopback::run(pool, korvend::connect(node, core->address(), std::nullopt, {.handshake = 300ms}));
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "timed out connecting to 127.0.0.1:" + std::to_string(core->address().port()));
  EXPECT_GE(std::chrono::steady_clock::now() - start, 300ms);
}

TEST_F(Connect, Ipv6AddressFailsAtOnceOnTheIpv4Node) {
  auto node = loopback::node(pool);
  asio::ip::udp::endpoint v6(asio::ip::make_address("::1"), 7443);
  auto r = loopback::run(pool, korvend::connect(node, v6, std::nullopt));
  ASSERT_FALSE(r.ok());
  EXPECT_TRUE(starts_with(r.error(), "connect: ")) << r.error();
}

TEST_F(Connect, EveryNodeBindsItsOwnPort) {
  auto a = loopback::node(pool);
  auto b = loopback::node(pool);
  EXPECT_NE(a.endpoint->local().port(), 0);
  EXPECT_NE(a.endpoint->local().port(), b.endpoint->local().port());
  EXPECT_TRUE(a.endpoint->local().address().is_v4());
}

TEST_F(Connect, CloseCarriesCodeAndReasonAndReleaseClosesWithCodeZero) {
  auto core = start_core();
  {
    auto node = loopback::node(pool);
    auto r = loopback::run(pool, korvend::connect(node, core->address(), std::nullopt));
    ASSERT_TRUE(r.ok()) << r.error();
    korvend::close(r->connection, 0, "probe");
    auto second = loopback::run(pool, korvend::connect(node, core->address(), std::nullopt));
    ASSERT_TRUE(second.ok()) << second.error();
  }  // the second connection's last handle goes here
  ASSERT_TRUE(eventually([&] { return core->closes().size() == 2; }));
  auto closes = core->closes();
  EXPECT_TRUE(closes[0].application);
  EXPECT_EQ(closes[0].code, 0u);
  EXPECT_EQ(closes[0].reason, "probe");
  EXPECT_EQ(closes[1].code, 0u);
  EXPECT_EQ(closes[1].reason, "");
}

TEST_F(Connect, ServerSeesTheDeviceKey) {
  korvend::Ed25519Key seen{};
  auto core = FakeCore::start([&](std::string_view req, const fake_core::ClientInfo& client) {
    seen = client.key;
    return std::string(req);
  });
  ASSERT_TRUE(core.ok());
  auto node = loopback::node(pool);
  auto r = loopback::run(pool, korvend::connect(node, (*core)->address(), std::nullopt));
  ASSERT_TRUE(r.ok()) << r.error();
  auto reply = loopback::run(pool, korvend::exchange_frame(r->connection, *korvend::frame_body("{}")));
  ASSERT_TRUE(reply.ok()) << reply.error();
  EXPECT_EQ(seen, node.identity.public_key);
}

TEST_F(Connect, ConnectionOutlivesItsNode) {
  auto core = start_core();
  korvend::Connection connection;
  {
    auto node = loopback::node(pool);
    auto r = loopback::run(pool, korvend::connect(node, core->address(), std::nullopt));
    ASSERT_TRUE(r.ok()) << r.error();
    connection = r->connection;
  }
  auto reply = loopback::run(pool, korvend::exchange_frame(connection, *korvend::frame_body("{\"op\":\"x\"}")));
  ASSERT_TRUE(reply.ok()) << reply.error();
  EXPECT_EQ(std::string(reply->begin(), reply->end()), "{\"op\":\"x\"}");
}

TEST_F(Connect, ServerCloseSetsTheCloseReason) {
  auto core = start_core();
  auto node = loopback::node(pool);
  auto r = loopback::run(pool, korvend::connect(node, core->address(), std::nullopt));
  ASSERT_TRUE(r.ok()) << r.error();
  core->close_all(5, "bye");
  ASSERT_TRUE(eventually([&] { return korvend::close_reason(r->connection).has_value(); }));
  EXPECT_EQ(*korvend::close_reason(r->connection), "closed by peer (code 5): bye");
}

}  // namespace
