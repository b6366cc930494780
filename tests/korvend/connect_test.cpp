/*
 * Checks how the client link opens, identifies its peer, closes and outlives its node, by running
 * it over loopback against a scripted QUIC server. A typical test starts a server, makes a client
 * node, runs connect on a thread pool and compares the outcome with an exact failure text or with
 * what the server recorded. Effects that arrive on other threads, such as closes, request counts
 * and debug lines, are polled with a deadline instead of read once. Lifetimes follow handles, so
 * tests about closing or threads drop nodes and connections in inner scopes on purpose.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <iterator>
#include <thread>

#include "stand_in/quic_server.h"
#include "korvend/mutex.h"
#include "korvend/quic/connection.h"
#include "korvend/quic/debug_log.h"
#include "korvend/quic/event_loop.h"
#include "korvend/quic/frame.h"
#include "korvend/quic/tls_setup.h"
#include "loopback.h"
#include "udp_relay.h"

namespace {

using namespace std::chrono_literals;
using stand_in::QuicServer;

std::string echo(std::string_view request, const stand_in::ClientInfo&) { return std::string(request); }

// Uses EXPECT because ASSERT returns without a value and cannot stand in a function that returns
// one. A failed start therefore marks the test as failed and yields null.
std::unique_ptr<QuicServer> start_core(stand_in::Options options = {}) {
  auto core = QuicServer::start(echo, options);
  EXPECT_TRUE(core.ok()) << core.error();
  return core.ok() ? std::move(*core) : nullptr;
}

// Searching backwards from position 0 can match only at the very start, so the rest of a long
// string is not scanned.
bool starts_with(const std::string& s, std::string_view prefix) { return s.rfind(prefix, 0) == 0; }

// Polls the server until `pred` holds or twenty seconds have passed (a loaded machine
// may take that long).
template <class P>
bool eventually(P pred) {
  // 2000 waits of 10 ms make the twenty seconds. `pred` may run many times, and once more after
  // the last wait, so it must be repeatable.
  for (int i = 0; i < 2000; ++i) {
    if (pred()) return true;
    std::this_thread::sleep_for(10ms);
  }
  return pred();
}

// Collects the link's debug lines while it lives.
class DebugLines {
 public:
  DebugLines() {
    // The sink keeps a bare `this`, which is why the destructor takes it out before the members
    // go. The line is only a view, so its text is copied into the list.
    korvend::set_debug_sink([this](std::string_view line) {
      korvend::MutexLock lock(mu_);
      lines_.emplace_back(line);
    });
  }
  ~DebugLines() { korvend::set_debug_sink(nullptr); }
  // Returns a copy made under the lock, so a test can look through it while new lines still
  // arrive.
  std::vector<std::string> lines() {
    korvend::MutexLock lock(mu_);
    return lines_;
  }

 private:
  korvend::Mutex mu_;
  std::vector<std::string> lines_ GUARDED_BY(mu_);
};

// gtest builds a new fixture for each test. The pool is a member, so it outlives the servers,
// nodes and connections that are locals of the test body.
class Connect : public ::testing::Test {
 protected:
  asio::thread_pool pool{2};
};

TEST_F(Connect, UnpinnedLearnsTheCoreKey) {
  auto core = start_core();
  auto node = loopback::node();
  auto r = loopback::run(pool, korvend::connect(node, core->address(), std::nullopt));
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->core_key, core->key());
  // The key in connect's result and the key read from the live connection must both be the
  // server's.
  EXPECT_EQ(korvend::peer_ed25519_key(r->connection), core->key());
  EXPECT_FALSE(korvend::close_reason(r->connection));
}

TEST_F(Connect, PinnedToTheRightKeySucceeds) {
  auto core = start_core({.seed = loopback::seed_of(3)});
  auto node = loopback::node();
  auto r = loopback::run(pool, korvend::connect(node, core->address(), core->key()));
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->core_key, core->key());
}

TEST_F(Connect, PinnedToAnotherKeyFailsWithBothPrefixes) {
  auto core = start_core();
  protocol::Ed25519Key pin = core->key();
  pin[31] ^= 1;  // differs only after the eighth byte: both hex parts read the same
  auto node = loopback::node();
  auto r = loopback::run(pool, korvend::connect(node, core->address(), pin));
  ASSERT_FALSE(r.ok());
  // Eight bytes give sixteen hex digits. The text shows the same digits twice, yet the connect
  // must fail, so the comparison has to cover the bytes that the text leaves out.
  const std::string hex = protocol::to_hex(std::span(pin.data(), 8));
  EXPECT_EQ(r.error(), "connection failed: certificate refused: peer presented " + hex + " but " + hex +
                           " was expected");
}

TEST_F(Connect, RefusedCertificatesAreConnectionFailures) {
  struct Case {
    stand_in::Certificate certificate;
    std::string text;  // empty: only the prefix is ours
  };
  const Case cases[] = {
      {stand_in::Certificate::with_intermediate, "certificate refused: certificates are self-standing"},
      {stand_in::Certificate::duplicate_key_header, "certificate refused: certificate does not carry one Ed25519 key"},
      {stand_in::Certificate::p256, ""},  // no Ed25519 handshake signature is possible
  };
  for (const Case& c : cases) {
    auto core = start_core({.certificate = c.certificate});
    auto node = loopback::node();
    auto r = loopback::run(pool, korvend::connect(node, core->address(), std::nullopt));
    ASSERT_FALSE(r.ok()) << static_cast<int>(c.certificate);
    if (c.text.empty())
      EXPECT_TRUE(starts_with(r.error(), "connection failed: ")) << r.error();
    else
      EXPECT_EQ(r.error(), "connection failed: " + c.text);
  }
}

// The server signs with its own key B; its certificate holds the header only
// before the genuine Core's key A, in an extension. Neither the pin on A nor an
// unpinned connect may take A for the key that signed.
TEST_F(Connect, ACertificateWhoseScannedKeyIsNotTheSigningKeyIsRefused) {
  // Only this public key is used; no server with that identity runs.
  const protocol::Ed25519Key genuine = korvend::make_device_identity(loopback::seed_of(9), "zelk-core")->public_key;
  for (auto form : {stand_in::Certificate::long_form_key, stand_in::Certificate::null_key_parameters}) {
    auto core = start_core({.certificate = form, .decoy = genuine});
    ASSERT_TRUE(core);
    // Pinned and unpinned connects expect the same text, so the refusal must come from the
    // certificate's form and not from a mismatch with the pin.
    for (std::optional<protocol::Ed25519Key> pin : {std::optional(genuine), std::optional<protocol::Ed25519Key>()}) {
      auto node = loopback::node();
      auto r = loopback::run(pool, korvend::connect(node, core->address(), pin));
      ASSERT_FALSE(r.ok()) << static_cast<int>(form) << (pin ? " pinned" : " unpinned");
      EXPECT_EQ(r.error(), "connection failed: certificate refused: certificate does not carry one Ed25519 key");
    }
  }
}

TEST_F(Connect, StalledHandshakeTimesOutWithTheAddress) {
  auto core = start_core();
  // Set before the connect, so the handshake never gets its answer.
  core->set_stalled(true);
  auto node = loopback::node();
  const auto start = std::chrono::steady_clock::now();
  auto r = loopback::run(pool, korvend::connect(node, core->address(), std::nullopt, {.handshake = 300ms, .transport = nullptr}));
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "timed out connecting to 127.0.0.1:" + std::to_string(core->address().port()));
  // A lower bound only: it catches a failure that comes before the limit, while an upper bound
  // could fail on a loaded machine.
  EXPECT_GE(std::chrono::steady_clock::now() - start, 300ms);
}

TEST_F(Connect, Ipv6AddressFailsAtOnceOnTheIpv4Node) {
  auto node = loopback::node();
  // No server is needed, because the "connect: " prefix marks a refusal before any handshake;
  // failures during one begin with "connection failed: ".
  asio::ip::udp::endpoint v6(asio::ip::make_address("::1"), 7443);
  auto r = loopback::run(pool, korvend::connect(node, v6, std::nullopt));
  ASSERT_FALSE(r.ok());
  EXPECT_TRUE(starts_with(r.error(), "connect: ")) << r.error();
}

TEST_F(Connect, EveryNodeBindsItsOwnPort) {
  // Both nodes must be alive together, or the second could be given the port the first had freed.
  auto a = loopback::node();
  auto b = loopback::node();
  EXPECT_NE(a.endpoint->local().port(), 0);
  EXPECT_NE(a.endpoint->local().port(), b.endpoint->local().port());
  EXPECT_TRUE(a.endpoint->local().address().is_v4());
}

TEST_F(Connect, CloseCarriesCodeAndReasonAndReleaseClosesWithCodeZero) {
  auto core = start_core();
  {
    auto node = loopback::node();
    auto r = loopback::run(pool, korvend::connect(node, core->address(), std::nullopt));
    ASSERT_TRUE(r.ok()) << r.error();
    // Closed before the second connect begins, so this close is the first in the server's record.
    korvend::close_connection(r->connection, 0, "probe");
    auto second = loopback::run(pool, korvend::connect(node, core->address(), std::nullopt));
    ASSERT_TRUE(second.ok()) << second.error();
  }  // the second connection's last handle goes here
  // Closes travel over the network, so the server may record them after the scope has ended.
  ASSERT_TRUE(eventually([&] { return core->closes().size() == 2; }));
  auto closes = core->closes();
  EXPECT_TRUE(closes[0].application);
  EXPECT_EQ(closes[0].code, 0u);
  EXPECT_EQ(closes[0].reason, "probe");
  EXPECT_EQ(closes[1].code, 0u);
  EXPECT_EQ(closes[1].reason, "");
}

TEST_F(Connect, ServerSeesTheDeviceKey) {
  // Declared before the server whose handler writes to it. The handler runs only for a request, so
  // connecting is not enough to fill it; once the reply is here, the write has been made.
  protocol::Ed25519Key seen{};
  auto core = QuicServer::start([&](std::string_view req, const stand_in::ClientInfo& client) {
    seen = client.key;
    return std::string(req);
  });
  ASSERT_TRUE(core.ok());
  auto node = loopback::node();
  auto r = loopback::run(pool, korvend::connect(node, (*core)->address(), std::nullopt));
  ASSERT_TRUE(r.ok()) << r.error();
  auto reply = loopback::run(pool, korvend::exchange_frame(r->connection, *korvend::frame_body("{}")));
  ASSERT_TRUE(reply.ok()) << reply.error();
  EXPECT_EQ(seen, node.identity.public_key);
}

TEST_F(Connect, ConnectionOutlivesItsNode) {
  auto core = start_core();
  // Lives outside the block so that this copy of the handle is the only thing left when the node
  // and the connect result are gone.
  korvend::Connection connection;
  {
    auto node = loopback::node();
    auto r = loopback::run(pool, korvend::connect(node, core->address(), std::nullopt));
    ASSERT_TRUE(r.ok()) << r.error();
    connection = r->connection;
  }
  auto reply = loopback::run(pool, korvend::exchange_frame(connection, *korvend::frame_body("{\"op\":\"x\"}")));
  ASSERT_TRUE(reply.ok()) << reply.error();
  EXPECT_EQ(std::string(reply->begin(), reply->end()), "{\"op\":\"x\"}");
}

// Linux lists one entry per thread of the process here, so the server's and the pool's threads are
// counted too.
std::size_t thread_count() {
  return static_cast<std::size_t>(
      std::distance(std::filesystem::directory_iterator("/proc/self/task"), std::filesystem::directory_iterator()));
}

// Each node runs on a thread of its own; a program that probes and reconnects
// all day must not gather them. The thread stays while a connection from the
// node lives on, and ends once that goes too.
TEST_F(Connect, ANodesThreadEndsOnceTheNodeAndItsConnectionsAreGone) {
  auto core = start_core();
  // Taken once the server and the fixture's pool exist, so the difference from it later shows the
  // nodes' threads.
  const std::size_t before = thread_count();
  // Threads end some time after the last handle goes, so this waits up to 500 * 10 ms = 5 s for
  // the wanted count and then reads it again.
  auto settles_at = [](std::size_t want) {
    for (int i = 0; i < 500 && thread_count() != want; ++i) std::this_thread::sleep_for(10ms);
    return thread_count() == want;
  };
  korvend::Connection kept;
  for (int i = 0; i < 8; ++i) {
    auto node = loopback::node();
    auto r = loopback::run(pool, korvend::connect(node, core->address(), std::nullopt));
    ASSERT_TRUE(r.ok()) << r.error();
    auto reply = loopback::run(pool, korvend::exchange_frame(r->connection, *korvend::frame_body("{}")));
    ASSERT_TRUE(reply.ok()) << reply.error();
    // Of the eight nodes only the first leaves a connection behind, hence the one extra thread
    // expected below.
    if (i == 0) kept = r->connection;
  }
  EXPECT_TRUE(settles_at(before + 1)) << thread_count() << " threads, " << before << " before";
  auto reply = loopback::run(pool, korvend::exchange_frame(kept, *korvend::frame_body("{}")));
  EXPECT_TRUE(reply.ok()) << reply.error();
  kept.reset();
  EXPECT_TRUE(settles_at(before)) << thread_count() << " threads, " << before << " before";
}

// At the program's end the loops stop before the pools go: a reply that comes
// after that reaches no pool (the sanitizer build sees one that is gone).
TEST(EventLoops, AReplyAfterTheStopReachesNoPool) {
  auto core = start_core();
  // On the heap so that it can be destroyed in the middle of the test, while a request is still
  // open.
  auto pool = std::make_unique<asio::thread_pool>(2);
  auto node = loopback::node();
  auto r = loopback::run(*pool, korvend::connect(node, core->address(), std::nullopt));
  ASSERT_TRUE(r.ok()) << r.error();
  core->set_behaviour(stand_in::Behaviour{.delay = 300ms});
  // The connection is a parameter so that the coroutine's frame holds its own handle.
  auto ask = [](korvend::Connection c) -> asio::awaitable<bool> {
    co_return (co_await korvend::exchange_frame(c, *korvend::frame_body("{}"))).ok();
  };
  // While the loops run, the held reply comes.
  EXPECT_TRUE(asio::co_spawn(*pool, ask(r->connection), asio::use_future).get());
  auto pending = asio::co_spawn(*pool, ask(r->connection), asio::use_future);
  // The first ask was request one, so a count of 2 shows that the pending one has reached the
  // server before the loops stop.
  ASSERT_TRUE(eventually([&] { return core->requests() == 2; }));
  // Must come before the pool goes. The call names no node, so put tests that need running loops
  // ahead of it: by default gtest runs suites in the order they first appear, and so the Connect
  // tests written further down still run earlier.
  korvend::stop_event_loops();
  pool->stop();
  pool->join();
  pool.reset();
  ASSERT_TRUE(eventually([&] { return core->replies() == 2; }));  // sent to the stopped loop
  std::this_thread::sleep_for(300ms);  // time to reach a loop that still ran
  // Waiting for 0 s only looks at the state: a ready future would mean the request had ended after
  // all.
  EXPECT_EQ(pending.wait_for(0s), std::future_status::timeout);
}

TEST_F(Connect, ServerCloseSetsTheCloseReason) {
  auto core = start_core();
  auto node = loopback::node();
  auto r = loopback::run(pool, korvend::connect(node, core->address(), std::nullopt));
  ASSERT_TRUE(r.ok()) << r.error();
  core->close_all(5, "bye");
  // The reason stays empty while the connection is open, and is set only once the server's close
  // has arrived.
  ASSERT_TRUE(eventually([&] { return korvend::close_reason(r->connection).has_value(); }));
  EXPECT_EQ(*korvend::close_reason(r->connection), "closed by peer (code 5): bye");
}

TEST_F(Connect, AddressesNoCoreCanHaveFailAtOnce) {
  struct Case {
    const char* ip;
    unsigned short port;
    std::string text;
  };
  // The third case breaks both rules and expects the address text, so the address is checked
  // before the port. The last shows that `::` gets this text too, even on an IPv4 node.
  const Case cases[] = {
      {"127.0.0.1", 0, "connect: port 0 is no Core's port"},
      {"0.0.0.0", 7443, "connect: 0.0.0.0 is the unspecified address, not a Core's"},
      {"0.0.0.0", 0, "connect: 0.0.0.0 is the unspecified address, not a Core's"},
      {"::", 7443, "connect: :: is the unspecified address, not a Core's"},
  };
  auto node = loopback::node();
  for (const Case& c : cases) {
    const auto start = std::chrono::steady_clock::now();
    auto r = loopback::run(pool, korvend::connect(node, {asio::ip::make_address(c.ip), c.port}, std::nullopt));
    ASSERT_FALSE(r.ok()) << c.ip;
    EXPECT_EQ(r.error(), c.text);
    // Tells an immediate refusal from one that waited for a handshake to time out.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1s) << c.ip;
  }
}

// RFC 9001 section 8.1: without the agreed protocol the handshake ends with
// the no_application_protocol alert (QUIC error 0x178).
TEST_F(Connect, CoreThatAgreesNoProtocolIsRefused) {
  auto core = start_core({.alpn = false});
  auto node = loopback::node();
  auto r = loopback::run(pool, korvend::connect(node, core->address(), std::nullopt));
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "connection failed: the Core agreed no application protocol, zelk/1 is required");
  ASSERT_TRUE(eventually([&] { return core->closes().size() == 1; }));
  EXPECT_FALSE(core->closes()[0].application);
  // QUIC carries TLS alerts as 0x100 plus the alert number: no_application_protocol is 120, or
  // 0x78, which gives 0x178. It is a transport error, so the close is not marked as the
  // application's.
  EXPECT_EQ(core->closes()[0].code, 0x178u);
  EXPECT_EQ(core->requests(), 0u);
}

TEST(AgreedProtocol, OnlyZelk1IsAccepted) {
  struct Case {
    std::optional<std::string> agreed;
    std::string text;  // empty: accepted
  };
  // "zelk/10" and "zelk/" show that the whole name is compared, not a prefix. The last case passes
  // its length, 5, because the NUL inside would otherwise end the string; its backslash is escaped
  // like the unprintable bytes, so the text stays unambiguous.
  const Case cases[] = {
      {"zelk/1", ""},
      {std::nullopt, "the Core agreed no application protocol, zelk/1 is required"},
      {"h3", "the Core agreed the application protocol \"h3\", zelk/1 is required"},
      {"zelk/10", "the Core agreed the application protocol \"zelk/10\", zelk/1 is required"},
      {"zelk/", "the Core agreed the application protocol \"zelk/\", zelk/1 is required"},
      {std::string("z\n\\\x00\xff", 5),
       "the Core agreed the application protocol \"z\\x0a\\x5c\\x00\\xff\", zelk/1 is required"},
  };
  for (const Case& c : cases) {
    std::optional<std::span<const std::uint8_t>> agreed;
    // An unset value means that no protocol was agreed. The span points into the case's own
    // string, which outlives the check.
    if (c.agreed) agreed = std::span(reinterpret_cast<const std::uint8_t*>(c.agreed->data()), c.agreed->size());
    auto st = korvend::check_agreed_alpn(agreed);
    EXPECT_EQ(st.ok() ? "" : st.error(), c.text) << c.agreed.value_or("(none)");
  }
}

// A datagram the Core sent, replayed from another port, must not take over
// where the client sends: it is dropped and counted, and the link keeps working.
TEST_F(Connect, DatagramFromAnotherAddressIsDroppedAndCounted) {
  // Comes first so that the sink is in place before the link runs and is taken out only after the
  // node has gone.
  DebugLines debug;
  auto core = start_core();
  // The client connects to the relay, so the relay's address is the peer it knows and the one the
  // debug line must name.
  loopback::UdpRelay relay(core->address());
  auto node = loopback::node();
  auto r = loopback::run(pool, korvend::connect(node, relay.address(), std::nullopt));
  ASSERT_TRUE(r.ok()) << r.error();
  ASSERT_TRUE(relay.replay_from_elsewhere());
  ASSERT_TRUE(eventually([&] { return !debug.lines().empty(); }));
  // The test expects the drop to be the first line the link writes.
  const std::string line = debug.lines().front();
  EXPECT_NE(line.find("dropped a datagram from 127.0.0.1:"), std::string::npos) << line;
  EXPECT_NE(line.find("not the peer " + korvend::address_text(relay.address()) + " (1 so far)"), std::string::npos)
      << line;
  // The deadline turns a link that no longer reaches the Core into a failure within 3 s.
  auto reply = loopback::run(pool, korvend::exchange_frame(r->connection, *korvend::frame_body("{}"),
                                                           std::chrono::steady_clock::now() + 3s));
  ASSERT_TRUE(reply.ok()) << reply.error();
  EXPECT_EQ(std::string(reply->begin(), reply->end()), "{}");
}

}  // namespace
