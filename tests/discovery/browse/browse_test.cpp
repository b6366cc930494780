// End-to-end browses against the test responder. ctest starts this program
// under unshare -rn; anywhere else the tests skip rather than send multicast.
#include <gtest/gtest.h>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>
#include <asio/steady_timer.hpp>
#include <asio/thread_pool.hpp>

#include <chrono>
#include <future>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "fake_responder.h"
#include "korvend/discovery/discover_cores.h"
#include "korvend/discovery/discover_nearby.h"
#include "private_network.h"

namespace korvend::testing {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

const std::string kIdA = std::string(64, 'a');
// Upper-case letters, so that a browse which changed the case of an id would fail the comparison
// in the first test.
const std::string kIdB = std::string(32, 'B') + std::string(32, '0');

// The link-local IPv6 address comes first so that the sorting of IPv4 to the front shows. The last
// four TXT strings cover a key without a value, a value that is not UTF-8, and a repeated key.
// Tests change the state through its index, txt[2], so the order of the strings matters.
AdvertisedCore core_a() {
  return AdvertisedCore{"core-a", "core-a.local.", 7443, {"fe80::1", "192.168.1.20", "10.0.0.5"},
                  {"id=" + kIdA, "name=Core A", "state=unpaired", "flag", "bad=\xff", "dup=1", "dup=2"}};
}

std::map<std::string, DiscoveredCore> by_name(std::vector<DiscoveredCore> list) {
  std::map<std::string, DiscoveredCore> out;
  for (DiscoveredCore& c : list) {
    // The name is copied out first because the Core it belongs to is moved from in the next
    // statement.
    std::string name = c.name;
    // emplace keeps the first entry for a name, so a second Core of that name fails the test here
    // instead of vanishing into the map.
    EXPECT_TRUE(out.emplace(name, std::move(c)).second) << "listed twice: " << name;
  }
  return out;
}

std::vector<std::string> texts(const std::vector<asio::ip::udp::endpoint>& addrs) {
  std::vector<std::string> out;
  for (const auto& a : addrs) {
    std::string ip = a.address().to_string();
    // Brackets keep the colons of an IPv6 address apart from the port: [fe80::1]:7443.
    out.push_back((a.address().is_v6() ? "[" + ip + "]" : ip) + ":" + std::to_string(a.port()));
  }
  return out;
}

DnsRecord record(DnsName name, std::uint16_t type) {
  DnsRecord r;
  r.name = std::move(name);
  r.type = type;
  return r;
}

// A response with one TXT record for core-a.
protocol::Bytes txt_for_core_a(std::vector<std::string> strings) {
  DnsMessage m;
  m.response = true;
  DnsRecord txt = record({"core-a", "_zelk-core", "_udp", "local"}, kTypeTxt);
  txt.ttl = 4500;
  // Marks the record as replacing what a listener already holds for this name, so an accepted one
  // would really change core-a.
  txt.cache_flush = true;
  txt.txt = std::move(strings);
  m.answers = {txt};
  return write_dns_message(m);
}

// A TXT that would change core-a, in a datagram whose second record is cut.
protocol::Bytes hostile_txt_change() {
  protocol::Bytes d = txt_for_core_a({"state=hacked"});
  // Byte 7 is the low byte of the answer count, which now claims two records.
  d[7] = 2;
  // The second record has its name and type but only one of the two class bytes. The first record
  // is whole, so a reader that applied records before it had parsed the entire datagram would take
  // over state=hacked.
  d.insert(d.end(), {6, 'c', 'o', 'r', 'e', '-', 'a', 0, 0, 1, 0});
  return d;
}

// Over the TXT size limit: skipped, and core-a keeps what it had.
protocol::Bytes oversized_txt() {
  // Each string is 246 bytes, 247 with its length byte, so twenty of them make 4940 bytes of
  // record data.
  return txt_for_core_a(std::vector<std::string>(20, "state=" + std::string(240, 'y')));
}

// A response claiming one answer, whose name at offset 12 is a pointer to offset 12, that is, to
// itself.
const protocol::Bytes kPointerLoop = {0, 0, 0x84, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0xC0, 12, 0, 12, 0, 1, 0, 0, 0, 9, 0, 0};

class Browse : public ::testing::Test {
 protected:
  // A skip during SetUp keeps the test body from running, so no responder or browse opens a socket
  // outside a private namespace.
  void SetUp() override {
    std::string why = prepare_private_network();
    if (!why.empty()) GTEST_SKIP() << why;
  }
};

// Four Cores cover the ways a browse can go: core-a is resolved from the first answer and later
// changes, core-b must be asked for piece by piece, core-c has no address to give, and core-d
// leaves midway. The change is sent only once core-b is resolved, so it meets a browse that
// already holds a first result for core-a.
TEST_F(Browse, ListsResolvedCoresWithTheirLastResolution) {
  AdvertisedCore b{"core-b.", "core-b.local.", 7444, {"127.0.0.1"}, {"id=" + kIdB}};
  b.in_additionals = false;  // resolved only by asking SRV, TXT, A and AAAA in turn
  AdvertisedCore c{"core-c", "core-c.local.", 7443, {"10.9.9.9"}, {"id=c"}};
  c.answers_addresses = false;
  AdvertisedCore d{"core-d", "core-d.local.", 7443, {"10.0.0.9"}, {"id=d"}};
  auto responder = FakeResponder::start({core_a(), b, c, d});
  ASSERT_TRUE(responder.ok()) << responder.error();
  (*responder)->send_raw(kPointerLoop);

  const auto timeout = 1500ms;
  // Taken before the browse thread starts, so the measured time cannot come out shorter than the
  // browse itself.
  auto started = Clock::now();
  auto browse = std::async(std::launch::async, [&] { return discover_cores(timeout); });

  // Once core-b's addresses, the last it asks for, are answered, the browse has
  // resolved every Core once (the others came with the first answer).
  const auto answered_b = [&] { return (*responder)->answered("core-b.local.", kTypeA) > 0; };
  while (!answered_b() && Clock::now() < started + timeout) std::this_thread::sleep_for(5ms);
  ASSERT_TRUE(answered_b()) << "the browse resolved too little in " << timeout.count() << " ms";
  AdvertisedCore a2 = core_a();
  // The new port and state tell the second resolution from the first in the checks below. core-d
  // is missing from the new set, so no later query brings it back after its goodbye.
  a2.port = 7445;
  a2.txt[2] = "state=active";
  (*responder)->set_cores({a2, b, c});
  (*responder)->announce();
  (*responder)->goodbye("core-d");
  // From the same socket to the same group: these come after the announce and goodbye.
  (*responder)->send_raw(hostile_txt_change());
  (*responder)->send_raw(oversized_txt());
  (*responder)->send_raw(kPointerLoop);

  auto result = browse.get();
  auto elapsed = Clock::now() - started;
  ASSERT_TRUE(result.ok()) << result.error();
  // Finding the Cores early must not end the browse; it listens for the full timeout.
  EXPECT_GE(elapsed, timeout);

  auto cores = by_name(std::move(*result));
  ASSERT_EQ(cores.count("core-a"), 1u);
  EXPECT_EQ(texts(cores["core-a"].addrs),
            (std::vector<std::string>{"192.168.1.20:7445", "10.0.0.5:7445", "[fe80::1]:7445"}));
  // The state is "active", neither "hacked" nor the run of y, so both datagrams sent after the
  // announce left core-a alone. A bare key and a value that is not UTF-8 read as empty, and the
  // last "dup" wins.
  const std::map<std::string, std::string> txt_a = {
      {"id", kIdA}, {"name", "Core A"}, {"state", "active"}, {"flag", ""}, {"bad", ""}, {"dup", "2"}};
  EXPECT_EQ(cores["core-a"].txt, txt_a);

  ASSERT_EQ(cores.count("core-b"), 1u) << "a dot before the service type is dropped";
  EXPECT_EQ(texts(cores["core-b"].addrs), (std::vector<std::string>{"127.0.0.1:7444"}));
  EXPECT_EQ(cores["core-b"].txt, (std::map<std::string, std::string>{{"id", kIdB}}));

  EXPECT_EQ(cores.count("core-c"), 0u) << "never resolved";
  EXPECT_EQ(cores.count("core-d"), 1u) << "a Core that said goodbye stays listed";
  EXPECT_EQ(cores.size(), 3u);
}

TEST_F(Browse, EmptyNetworkGivesAnEmptyListAfterTheWholeTimeout) {
  auto started = Clock::now();
  auto result = discover_cores(300ms);
  ASSERT_TRUE(result.ok()) << result.error();
  EXPECT_TRUE(result->empty());
  EXPECT_GE(Clock::now() - started, 300ms);
}

TEST_F(Browse, TwoBrowsesAtOnceBothSeeTheCore) {
  auto responder = FakeResponder::start({core_a()});
  ASSERT_TRUE(responder.ok()) << responder.error();
  auto first = std::async(std::launch::async, [] { return discover_cores(800ms); });
  auto second = std::async(std::launch::async, [] { return discover_cores(800ms); });
  // Pointers, because a future cannot be copied into the list.
  for (auto* f : {&first, &second}) {
    auto result = f->get();
    ASSERT_TRUE(result.ok()) << result.error();
    ASSERT_EQ(result->size(), 1u);
    EXPECT_EQ((*result)[0].name, "core-a");
  }
}

TEST_F(Browse, NearbyBrowseRunsOnTheBlockingPoolForTwoAndAHalfSeconds) {
  auto responder = FakeResponder::start({core_a()});
  ASSERT_TRUE(responder.ok()) << responder.error();
  asio::thread_pool blocking(1);
  asio::io_context io;

  std::optional<protocol::Result<std::vector<DiscoveredCore>>> found;
  auto started = Clock::now();
  // The coroutine runs on io and hands the blocking browse to the pool's one thread. Its locals
  // are captured by reference, so they must outlive io.run().
  asio::co_spawn(
      io,
      [&]() -> asio::awaitable<void> { found = co_await discover_nearby(blocking.get_executor()); },
      asio::detached);
  // The io thread must stay free while the browse blocks its pool thread.
  int ticks = 0;
  asio::steady_timer timer(io);
  // Re-arms itself every 100 ms until the result is there. Then the handler returns without a new
  // wait, io has no work left and run() comes back.
  std::function<void()> tick = [&] {
    timer.expires_after(100ms);
    timer.async_wait([&](std::error_code) {
      if (found) return;
      ++ticks;
      tick();
    });
  };
  tick();
  io.run();
  blocking.join();

  ASSERT_TRUE(found.has_value());
  ASSERT_TRUE(found->ok()) << found->error();
  EXPECT_GE(Clock::now() - started, kNearbyBrowseTime);
  // A browse of two and a half seconds leaves room for about 25 ticks on a free io thread. Asking
  // for 5 allows for a slow machine, while a blocked thread would give next to none.
  EXPECT_GE(ticks, 5) << "the io thread was blocked";
  ASSERT_EQ((*found)->size(), 1u);
  EXPECT_EQ((**found)[0].txt.at("id"), kIdA);
}

// Runs once with fakes that carry no id and once with fakes that do, since the list holds the two
// kinds in separate places. In both rounds the real Core speaks only after the fakes were heard.
TEST_F(Browse, SixtyFourFakesAnsweringFirstDoNotHideTheRealCore) {
  for (bool with_ids : {false, true}) {
    const char* crowd_kind = with_ids ? "fakes with ids" : "fakes without ids";
    auto fakes = FakeResponder::start(crowd(64, with_ids));
    ASSERT_TRUE(fakes.ok()) << fakes.error();
    auto browse = std::async(std::launch::async, [] { return discover_cores(1500ms); });
    // The fakes' pointers reach the browser before the real Core says anything.
    ASSERT_TRUE(wait_for_answer(**fakes)) << crowd_kind;
    auto real = FakeResponder::start({core_a()});
    ASSERT_TRUE(real.ok()) << real.error();
    (*real)->announce();

    auto result = browse.get();
    ASSERT_TRUE(result.ok()) << result.error();
    auto cores = by_name(std::move(*result));
    ASSERT_EQ(cores.count("core-a"), 1u) << crowd_kind;
    EXPECT_EQ(cores["core-a"].txt.at("id"), kIdA);
    // 64 fakes and the real Core make 65. Without ids the number is left open, because places for
    // such Cores are limited.
    if (with_ids) {
      EXPECT_EQ(cores.size(), 65u) << "every fake with an id is listed too";
    }
  }
}

TEST_F(Browse, ANameWithIllFormedBytesIsListedWithThemReplaced) {
  AdvertisedCore odd{"Core \xff\xfe", "odd.local.", 7443, {"10.0.0.7"}, {"id=" + kIdB}};
  auto responder = FakeResponder::start({core_a(), odd});
  ASSERT_TRUE(responder.ok()) << responder.error();
  auto result = discover_cores(800ms);
  ASSERT_TRUE(result.ok()) << result.error();
  auto cores = by_name(std::move(*result));
  EXPECT_EQ(cores.count("core-a"), 1u);
  // Both bad bytes, ff and fe, turn into a U+FFFD of their own, which is ef bf bd in UTF-8. The
  // well-formed neighbour is listed as usual.
  ASSERT_EQ(cores.count("Core \xef\xbf\xbd\xef\xbf\xbd"), 1u);
  EXPECT_EQ(cores.size(), 2u);
}

}  // namespace
}  // namespace korvend::testing
