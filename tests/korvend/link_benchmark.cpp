// Figures for the link on loopback against the stand-in Core: handshake time,
// sequential request round trips (p50, p99) and throughput with 64 requests in
// flight on one connection. Run by hand; prints, asserts nothing.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <vector>

#include "fake_core/fake_core.h"
#include "korvend/quic/connection.h"
#include "korvend/quic/frame.h"
#include "loopback.h"

namespace {

using Clock = std::chrono::steady_clock;

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// Takes v by value so that sorting leaves the caller's samples in order. The index is rounded
// down: for 20 samples and p = 0.99, 0.99 * 19 = 18.81 picks index 18, the second largest. v must
// hold at least one sample, as size() - 1 wraps on an empty one.
double percentile(std::vector<double> v, double p) {
  std::sort(v.begin(), v.end());
  return v[static_cast<std::size_t>(p * static_cast<double>(v.size() - 1))];
}

}  // namespace

int main() {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  asio::thread_pool pool(4);
  // The handler gives the same answer whatever it is asked, which keeps work done by the Core out
  // of the figures.
  auto core = fake_core::FakeCore::start([](std::string_view, const fake_core::ClientInfo&) {
    return std::string(R"({"op":"ack"})");
  });
  if (!core.ok()) {
    std::printf("stand-in Core failed: %s\n", core.error().c_str());
    return 1;
  }
  const auto address = (*core)->address();

  std::vector<double> handshakes;
  for (int i = 0; i < 20; ++i) {
    // A fresh node is made before the clock starts, so key and certificate creation do not count
    // as handshake time.
    auto node = loopback::node(pool);
    const auto start = Clock::now();
    auto r = loopback::run(pool, korvend::connect(node, address, (*core)->key()));
    if (!r.ok()) return 1;
    handshakes.push_back(ms(Clock::now() - start));
  }
  std::printf("handshake: p50 %.2f ms, p99 %.2f ms (20 connects)\n", percentile(handshakes, 0.5),
              percentile(handshakes, 0.99));

  auto node = loopback::node(pool);
  auto connected = loopback::run(pool, korvend::connect(node, address, (*core)->key()));
  if (!connected.ok()) return 1;
  korvend::Connection connection = connected->connection;
  const protocol::Request status{protocol::StatusRequest{}};

  std::vector<double> trips;
  for (int i = 0; i < 1000; ++i) {
    const auto start = Clock::now();
    auto r = loopback::run(pool, korvend::request(connection, status));
    if (!r.ok()) return 1;
    trips.push_back(ms(Clock::now() - start));
  }
  std::printf("sequential request: p50 %.3f ms, p99 %.3f ms (1000 requests)\n", percentile(trips, 0.5),
              percentile(trips, 0.99));

  constexpr int kStreams = 64;
  constexpr int kEach = 100;
  std::atomic<int> ok{0};
  const auto start = Clock::now();
  std::vector<std::future<void>> workers;
  for (int w = 0; w < kStreams; ++w) {
    // The lambda captures nothing because it is gone by the end of the iteration while its
    // coroutine may still run. The connection is copied into the coroutine's frame as a parameter,
    // and the counter lives in main past the wait below.
    auto worker = [](korvend::Connection c, std::atomic<int>& ok) -> asio::awaitable<void> {
      const protocol::Request req{protocol::StatusRequest{}};
      for (int i = 0; i < kEach; ++i) {
        auto r = co_await korvend::request(c, req);
        if (r.ok()) ++ok;
      }
    };
    workers.push_back(asio::co_spawn(pool, worker(connection, ok), asio::use_future));
  }
  for (auto& f : workers) f.get();
  // Failed requests take time but are not counted: of at most 64 * 100 = 6400, the rate covers
  // those that came back ok.
  const double seconds = ms(Clock::now() - start) / 1000.0;
  std::printf("concurrent: %d requests with %d in flight in %.2f s, %.0f requests/s\n", ok.load(), kStreams,
              seconds, ok.load() / seconds);
  // The node's socket keeps a worker busy until the node and its connections go.
  connection.reset();
  // The result still holds its own copy of the connection, so it is overwritten with a failure to
  // let that go too.
  connected = protocol::fail("done");
  node = korvend::ClientNode{};
  pool.join();
  return 0;
}
