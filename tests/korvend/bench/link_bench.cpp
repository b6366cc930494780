// Figures for the link on loopback against the stand-in Core, each next to a
// floor measured in the same run: handshake time; request round trips (p50,
// p99) next to a raw UDP ping-pong; 64 requests in flight next to the
// sequential rate and the raw UDP round-trip rate; one 3.5 MB `heads` reply,
// transferred and read, next to a plain loopback TCP transfer of the same
// bytes read the same way. All of it with 1, 2, 4 and 8 client worker threads.
// Run by hand; prints, asserts nothing. Arguments, if any, are the thread
// counts to measure instead.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include "stand_in/core_replies.h"
#include "stand_in/quic_server.h"
#include "korvend/quic/connection.h"
#include "korvend/quic/frame.h"
#include "loopback.h"

namespace {

using Clock = std::chrono::steady_clock;

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// Takes the values by copy because it sorts them. The index p * (n - 1) is cut down to a whole
// number, so no interpolation happens: 20 values at 0.5 give 9.5 and pick index 9, the tenth
// smallest. `v` must hold at least one value, since size() - 1 wraps round on an empty vector.
double percentile(std::vector<double> v, double p) {
  std::sort(v.begin(), v.end());
  return v[static_cast<std::size_t>(p * static_cast<double>(v.size() - 1))];
}

sockaddr_in loopback_address(unsigned short port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return a;
}

// Reads back the port the kernel chose for a socket from `bound`, which asks for port 0.
unsigned short port_of(int fd) {
  sockaddr_in a{};
  socklen_t len = sizeof a;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  return ntohs(a.sin_port);
}

// The caller owns the returned descriptor and closes it.
int bound(int type) {
  int fd = ::socket(AF_INET, type, 0);
  sockaddr_in a = loopback_address(0);
  ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  return fd;
}

struct PingPong {
  double p50_ms = 0;
  double per_second = 0;
};

// One thread echoes, the caller sends and waits: `trips` round trips of a
// request-sized datagram, the floor for a request's round trip.
PingPong udp_ping_pong(int trips) {
  int echo = bound(SOCK_DGRAM);
  int client = bound(SOCK_DGRAM);
  std::thread echoer([&] {
    char buf[2048];
    // The echoer ends by count, not by a signal: it receives as many datagrams as the client loop
    // sends, after which the join below returns.
    for (int i = 0; i < trips; ++i) {
      sockaddr_in from{};
      socklen_t len = sizeof from;
      ssize_t n = ::recvfrom(echo, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &len);
      if (n > 0) ::sendto(echo, buf, static_cast<std::size_t>(n), 0, reinterpret_cast<sockaddr*>(&from), len);
    }
  });
  // The echo socket was bound before the thread started, so its port is known here and an early
  // datagram waits in the socket's buffer.
  const sockaddr_in to = loopback_address(port_of(echo));
  char msg[64] = {};
  std::vector<double> rtts;
  const auto start = Clock::now();
  for (int i = 0; i < trips; ++i) {
    const auto t = Clock::now();
    ::sendto(client, msg, sizeof msg, 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
    ::recv(client, msg, sizeof msg, 0);
    rtts.push_back(ms(Clock::now() - t));
  }
  // ms() gives milliseconds, hence the division before the rate is taken.
  const double seconds = ms(Clock::now() - start) / 1000.0;
  echoer.join();
  ::close(echo);
  ::close(client);
  return {percentile(rtts, 0.5), trips / seconds};
}

// The frame of `body` over a fresh loopback TCP connection, from the
// request's byte to the last byte read, then read as one Response: the floor
// for a large reply. Median of `rounds`.
double tcp_transfer_ms(const protocol::Bytes& frame, int rounds) {
  std::vector<double> times;
  for (int r = 0; r < rounds; ++r) {
    // The socket listens before the client connects, so the kernel can complete the connect from
    // the backlog even if the server thread has not reached accept yet.
    int listener = bound(SOCK_STREAM);
    ::listen(listener, 1);
    std::thread server([&] {
      int s = ::accept(listener, nullptr, nullptr);
      // The server holds the frame back until this byte comes, so no part of the transfer can run
      // before the client's clock starts.
      char one;
      ::recv(s, &one, 1, 0);
      std::size_t sent = 0;
      // send may take only part of a large buffer, so the loop goes on from the byte it reached.
      while (sent < frame.size()) {
        ssize_t n = ::send(s, frame.data() + sent, frame.size() - sent, 0);
        if (n <= 0) break;
        sent += static_cast<std::size_t>(n);
      }
      ::close(s);
    });
    int c = ::socket(AF_INET, SOCK_STREAM, 0);
    const sockaddr_in to = loopback_address(port_of(listener));
    ::connect(c, reinterpret_cast<const sockaddr*>(&to), sizeof to);
    // Started after the connect, so the TCP handshake is not part of the figure.
    const auto start = Clock::now();
    ::send(c, "?", 1, 0);
    std::uint8_t head[4];
    std::size_t got = 0;
    while (got < 4) got += static_cast<std::size_t>(std::max<ssize_t>(0, ::recv(c, head + got, 4 - got, 0)));
    // Four length bytes, highest first: 00 35 67 E0 is 0x3567E0, or 3,500,000. Only the first byte
    // needs the wide type, as a shift by 24 could reach an int's sign bit; the others stay below
    // it.
    const std::size_t length = (std::size_t{head[0]} << 24) | (head[1] << 16) | (head[2] << 8) | head[3];
    protocol::Bytes body(length);
    got = 0;
    while (got < length) {
      ssize_t n = ::recv(c, body.data() + got, length - got, 0);
      if (n <= 0) break;
      got += static_cast<std::size_t>(n);
    }
    // Parsing stays inside the timed span because the link's own figure also ends with a parsed
    // reply.
    auto reply = korvend::parse_reply(body);
    times.push_back(ms(Clock::now() - start));
    if (!reply.ok()) std::printf("floor reply unread: %s\n", reply.error().c_str());
    server.join();
    ::close(c);
    ::close(listener);
  }
  return percentile(times, 0.5);
}

// A `heads` reply of at least `size` bytes.
std::string heads_body(std::size_t size) {
  std::vector<protocol::SignedHead> heads;
  protocol::SignedHead h;
  // Constant filler of the signatures' real lengths; only the size of the reply matters to the
  // figures.
  h.ed25519_sig.assign(64, 0x5a);
  h.ml_dsa_65_sig.assign(3309, 0xa5);
  std::string body;
  // The whole reply is built anew after each batch of 16 heads, and the loop stops at the first
  // one long enough, so the result overshoots `size` by less than one batch.
  while (body.size() < size) {
    for (int i = 0; i < 16; ++i) {
      // Both values are read before the push, so the first head gets number 0 and each later one
      // is one higher in both fields.
      h.seq = heads.size();
      h.timestamp_ms = 1'700'000'000'000 + heads.size();
      heads.push_back(h);
    }
    body = stand_in::heads_reply(heads);
  }
  return body;
}

// Results of one thread count. A run that stops early leaves the figures it did not reach at zero.
struct Figures {
  double handshake_p50 = 0;
  double trip_p50 = 0, trip_p99 = 0, sequential_per_second = 0;
  double in_flight_per_second = 0;
  double large_ms = 0;
};

// Runs the phases in a fixed order on one pool: handshakes on throwaway nodes, then sequential,
// parallel and large requests over a single connection that is released before the pool is joined.
Figures measure(std::size_t threads, stand_in::QuicServer& core) {
  Figures f;
  asio::thread_pool pool(threads);
  std::vector<double> handshakes;
  for (int i = 0; i < 20; ++i) {
    // A new node for each handshake, made before the clock starts so its setup is not counted.
    auto node = loopback::node();
    const auto start = Clock::now();
    auto r = loopback::run(pool, korvend::connect(node, core.address(), core.key()));
    if (!r.ok()) {
      std::printf("connect failed: %s\n", r.error().c_str());
      return f;
    }
    handshakes.push_back(ms(Clock::now() - start));
  }
  f.handshake_p50 = percentile(handshakes, 0.5);

  auto node = loopback::node();
  auto connected = loopback::run(pool, korvend::connect(node, core.address(), core.key()));
  if (!connected.ok()) return f;
  korvend::Connection connection = connected->connection;
  const protocol::Request status{protocol::StatusRequest{}};

  std::vector<double> trips;
  const auto seq_start = Clock::now();
  for (int i = 0; i < 1000; ++i) {
    const auto start = Clock::now();
    auto r = loopback::run(pool, korvend::request(connection, status));
    if (!r.ok()) return f;
    trips.push_back(ms(Clock::now() - start));
  }
  f.sequential_per_second = 1000 / (ms(Clock::now() - seq_start) / 1000.0);
  f.trip_p50 = percentile(trips, 0.5);
  // Of 1000 trips, 0.99 * 999 = 989.01 picks index 989, which leaves ten trips at or above it.
  f.trip_p99 = percentile(trips, 0.99);

  constexpr int kInFlight = 64;
  constexpr int kEach = 100;
  std::atomic<int> ok{0};
  const auto start = Clock::now();
  std::vector<std::future<void>> workers;
  for (int w = 0; w < kInFlight; ++w) {
    // The connection and counter are parameters, not captures: a coroutine copies its parameters
    // into its frame, while captures would die with this lambda at the end of the loop pass. The
    // counter is a reference, so it must outlive the coroutines, which the get() calls below
    // ensure.
    auto worker = [](korvend::Connection c, std::atomic<int>& ok) -> asio::awaitable<void> {
      const protocol::Request req{protocol::StatusRequest{}};
      for (int i = 0; i < kEach; ++i) {
        auto r = co_await korvend::request(c, req);
        if (r.ok()) ++ok;
      }
    };
    workers.push_back(asio::co_spawn(pool, worker(connection, ok), asio::use_future));
  }
  for (auto& w : workers) w.get();
  // Counts successful replies only, at most 64 * 100 = 6400, over the time until the last worker
  // ended.
  f.in_flight_per_second = ok.load() / (ms(Clock::now() - start) / 1000.0);

  const protocol::Request heads{protocol::HeadsRequest{}};
  std::vector<double> large;
  for (int i = 0; i < 5; ++i) {
    const auto t = Clock::now();
    auto r = loopback::run(pool, korvend::request(connection, heads));
    large.push_back(ms(Clock::now() - t));
    if (!r.ok()) std::printf("heads failed: %s\n", r.error().c_str());
  }
  f.large_ms = percentile(large, 0.5);

  // The node's socket keeps a worker busy until the node and its connections go.
  connection.reset();
  // `connected` holds a second handle to the same connection; putting a failure in its place
  // releases that one too.
  connected = protocol::fail("done");
  node = korvend::ClientNode{};
  pool.join();
  return f;
}

}  // namespace

int main(int argc, char** argv) {
  // Line buffering shows each row as soon as it is measured, even when the output goes to a pipe.
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  // Declared before the server because the handler refers to it. With its last batch of heads it
  // must still fit one frame, whose limit the frame tests put at 0x00400000, or 4,194,304 bytes.
  const std::string large = heads_body(3'500'000);
  auto core = stand_in::QuicServer::start([&](std::string_view request, const stand_in::ClientInfo&) {
    if (request.find("\"heads\"") != std::string_view::npos) return large;
    return std::string(R"({"op":"ack"})");
  });
  if (!core.ok()) {
    std::printf("stand-in Core failed: %s\n", core.error().c_str());
    return 1;
  }

  const PingPong udp = udp_ping_pong(20'000);
  const double tcp_ms = tcp_transfer_ms(*korvend::frame_body(large), 5);
  std::printf("floors: raw UDP ping-pong p50 %.3f ms, %.0f round trips/s; loopback TCP transfer and read of the "
              "%.2f MB reply %.2f ms\n\n",
              udp.p50_ms, udp.per_second, large.size() / 1e6, tcp_ms);

  std::printf("%7s %12s %12s %12s %12s %14s %12s %12s\n", "threads", "handshake", "trip p50", "trip p99",
              "sequential/s", "64 in flight/s", "3.5 MB reply", "");
  std::vector<std::size_t> counts = {1, 2, 4, 8};
  if (argc > 1) counts.clear();
  // atoi gives 0 for text that is no number, so "0", "x" and negative counts all become one
  // thread.
  for (int i = 1; i < argc; ++i) counts.push_back(std::max(1, std::atoi(argv[i])));
  std::vector<Figures> all;
  for (std::size_t threads : counts) {
    // The same server serves each count, so only the client's pool changes between rows.
    Figures f = measure(threads, **core);
    all.push_back(f);
    std::printf("%7zu %9.2f ms %9.3f ms %9.3f ms %12.0f %14.0f %9.2f ms\n", threads, f.handshake_p50, f.trip_p50,
                f.trip_p99, f.sequential_per_second, f.in_flight_per_second, f.large_ms);
  }
  std::printf("\nratios (goal in brackets), per thread count in the order above:\n");
  // Columns follow the order of `all`, which is that of the thread counts.
  auto row = [&](const char* name, auto value) {
    std::printf("  %-44s", name);
    for (const Figures& f : all) std::printf(" %8.2f", value(f));
    std::printf("\n");
  };
  // Here higher is better. The next row puts the floor on top, so lower is better: 40,000 raw
  // trips against 8,000 on the link give 5.
  row("64 in flight / sequential (>= 10)", [](const Figures& f) { return f.in_flight_per_second / f.sequential_per_second; });
  row("raw UDP round trips / 64 in flight (<= 10)", [&](const Figures& f) { return udp.per_second / f.in_flight_per_second; });
  row("trip p50 / raw UDP p50 (<= 15)", [&](const Figures& f) { return f.trip_p50 / udp.p50_ms; });
  row("3.5 MB reply / loopback TCP (<= 3)", [&](const Figures& f) { return f.large_ms / tcp_ms; });
  row("handshake p50 ms (< 8)", [](const Figures& f) { return f.handshake_p50; });
  return 0;
}
