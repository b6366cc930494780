#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>

#include "stand_in/quic_server.h"
#include "korvend/mutex.h"
#include "korvend/quic/connection.h"
#include "korvend/quic/frame.h"
#include "korvend/quic/frame_reader.h"
#include "loopback.h"
#include "result_matchers.h"

namespace {

using namespace std::chrono_literals;
using stand_in::Behaviour;
using stand_in::QuicServer;
using stand_in::Reply;
using protocol::Bytes;

const protocol::Request kHello{protocol::HelloRequest{}};

std::string ack(std::string_view, const stand_in::ClientInfo&) { return R"({"op":"ack"})"; }

bool starts_with(const std::string& s, std::string_view prefix) { return s.rfind(prefix, 0) == 0; }

Bytes bytes_of(std::string_view s) { return Bytes(s.begin(), s.end()); }

// A pair request whose JSON is exactly `size` bytes.
protocol::Request request_of_size(std::size_t size) {
  protocol::PairRequest pair;
  const std::size_t empty = protocol::request_to_json(protocol::Request{pair}).size();
  pair.owner_public.assign(size - empty, 'a');
  return protocol::Request{pair};
}

// The tag a request carries and the Core echoes back as an error message.
protocol::Request tagged(int tag) {
  protocol::PairRequest pair;
  pair.owner_public = std::to_string(tag);
  return protocol::Request{pair};
}

class Frames : public ::testing::Test {
 protected:
  void SetUp() override { connect_to(ack); }

  void connect_to(stand_in::Handler handler, stand_in::Options options = {},
                  korvend::ConnectLimits limits = {}) {
    connection.reset();
    auto started = QuicServer::start(std::move(handler), options);
    ASSERT_TRUE(started.ok()) << started.error();
    core = std::move(*started);
    auto node = loopback::node();
    auto r = loopback::run(pool, korvend::connect(node, core->address(), core->key(), limits));
    ASSERT_TRUE(r.ok()) << r.error();
    connection = r->connection;
  }

  protocol::Result<protocol::Response> ask_once(const protocol::Request& req = kHello,
                                                korvend::RequestLimits limits = {}) {
    return loopback::run(pool, korvend::request(connection, req, limits));
  }

  void TearDown() override {
    connection.reset();
    core.reset();
    pool.join();
  }

  asio::thread_pool pool{4};
  std::unique_ptr<QuicServer> core;
  korvend::Connection connection;
};

TEST_F(Frames, RequestAndReplyRoundTrip) {
  auto r = ask_once();
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_TRUE(std::holds_alternative<protocol::AckReply>(r->kind));
}

TEST_F(Frames, CoreReceivesTheCompactRequestJson) {
  std::string seen;
  connect_to([&](std::string_view req, const stand_in::ClientInfo&) {
    seen = std::string(req);
    return std::string(R"({"op":"ack"})");
  });
  ASSERT_TRUE(ask_once().ok());
  EXPECT_EQ(seen, R"({"op":"hello"})");
}

TEST_F(Frames, EncodeFramePrefixesTheLengthBigEndian) {
  auto frame = korvend::encode_frame(kHello);
  ASSERT_TRUE(frame.ok());
  EXPECT_EQ(*frame, (Bytes{0, 0, 0, 14, '{', '"', 'o', 'p', '"', ':', '"', 'h', 'e', 'l', 'l', 'o', '"', '}'}));
}

TEST_F(Frames, RequestLimitIsCheckedBeforeAnythingIsSent) {
  auto at_limit = ask_once(request_of_size(korvend::kMaxFrameBody));
  ASSERT_TRUE(at_limit.ok()) << at_limit.error();
  EXPECT_EQ(core->requests(), 1u);
  auto over = ask_once(request_of_size(korvend::kMaxFrameBody + 1));
  ASSERT_FALSE(over.ok());
  EXPECT_EQ(over.error(), "message too large");
  EXPECT_EQ(over.failure_kind(), protocol::FailureKind::frame_too_large);
  EXPECT_THAT(korvend::encode_frame(request_of_size(korvend::kMaxFrameBody + 1)), FailsWith("message too large"));
  EXPECT_EQ(core->requests(), 1u);
}

TEST_F(Frames, CoreRefusesARequestLengthOverTheLimit) {
  const Bytes oversized = {0x00, 0x40, 0x00, 0x01, '{'};
  auto r = loopback::run(pool, korvend::exchange_frame(connection, oversized));
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "stream reset by peer (code 0)");
  EXPECT_EQ(core->requests(), 0u);
}

TEST_F(Frames, ReplyAtTheLimitIsReadAndOneOverIsRefused) {
  connect_to([](std::string_view, const stand_in::ClientInfo&) {
    std::string body = R"({"op":"ack"})";
    body.resize(korvend::kMaxFrameBody, ' ');
    return body;
  });
  auto at_limit = ask_once();
  ASSERT_TRUE(at_limit.ok()) << at_limit.error();
  core->set_behaviour({.reply = Reply::oversized_length});
  auto over = ask_once();
  ASSERT_FALSE(over.ok());
  EXPECT_EQ(over.error(), "message too large");
  EXPECT_EQ(over.failure_kind(), protocol::FailureKind::frame_too_large);
  EXPECT_FALSE(korvend::close_reason(connection));
}

TEST_F(Frames, ReplyBodiesThatAreNoResponse) {
  struct Case {
    const char* name;
    Bytes raw;
    std::string prefix;  // of the failure; empty: accepted
  };
  auto frame = [](std::string_view body) { return *korvend::frame_body(body); };
  Bytes cut_body = frame(R"({"op":"ack"})");
  cut_body.resize(cut_body.size() - 3);
  Bytes after = frame(R"({"op":"ack"})");
  after.insert(after.end(), {'x', 0, 0, 0, 9, 'g'});
  const Case cases[] = {
      {"bytes after the frame", after, ""},
      {"trailing JSON whitespace", frame("{\"op\":\"ack\"} \t\r\n"), ""},
      {"zero length", Bytes{0, 0, 0, 0}, "malformed message: "},
      {"garbage", frame("\x01\x02garbage"), "malformed message: "},
      {"trailing byte", frame(R"({"op":"ack"}x)"), "malformed message: "},
      {"unknown op", frame(R"({"op":"nope"})"), "malformed message: "},
      {"missing field", frame(R"({"op":"paired"})"), "malformed message: "},
      {"ends inside the length", Bytes{0, 0}, "stream ended before the whole frame arrived"},
      {"ends inside the body", cut_body, "stream ended before the whole frame arrived"},
  };
  for (const Case& c : cases) {
    core->set_behaviour({.reply = Reply::raw, .raw = c.raw});
    auto r = ask_once();
    if (c.prefix.empty()) {
      EXPECT_TRUE(r.ok()) << c.name << ": " << r.error();
    } else {
      ASSERT_FALSE(r.ok()) << c.name;
      EXPECT_TRUE(starts_with(r.error(), c.prefix)) << c.name << ": " << r.error();
    }
  }
  core->set_behaviour({.reply = Reply::raw, .raw = frame("")});
  EXPECT_THAT(ask_once(), FailsWith("malformed message: " + protocol::response_from_json("").error()));
  EXPECT_FALSE(korvend::close_reason(connection));
}

TEST_F(Frames, NoOrLateReplyTimesOutAndTheConnectionStays) {
  for (Behaviour b : {Behaviour{.reply = Reply::none}, Behaviour{.reply = Reply::answer, .delay = 600ms}}) {
    core->set_behaviour(b);
    const auto start = std::chrono::steady_clock::now();
    auto r = ask_once(kHello, {.reply = 200ms});
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "request timed out");
    EXPECT_GE(std::chrono::steady_clock::now() - start, 200ms);
  }
  core->set_behaviour({});
  auto after = ask_once();
  EXPECT_TRUE(after.ok()) << after.error();
}

TEST_F(Frames, ClosedConnectionFailsWithTheTransportsText) {
  core->set_behaviour({.reply = Reply::close_connection, .close_code = 3, .close_reason = "going"});
  auto r = ask_once();
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "closed by peer (code 3): going");
  auto later = ask_once();
  EXPECT_EQ(later.error(), "closed by peer (code 3): going");
}

// More requests than the Core allows open streams at once (64), from several
// tasks on one connection: each waits for stream credit and gets its own reply.
TEST_F(Frames, ManyConcurrentRequestsOnOneConnection) {
  connect_to([](std::string_view req, const stand_in::ClientInfo&) {
    return R"({"op":"error","message":)" + std::string(req.substr(req.find("\"owner_public\":") + 15, 6)) + "}";
  });
  constexpr int kRequests = 200;
  std::atomic<int> right{0};
  std::vector<std::future<void>> done;
  for (int i = 0; i < kRequests; ++i) {
    auto one = [](korvend::Connection c, int i, std::atomic<int>& right) -> asio::awaitable<void> {
      // Named, not a temporary inside co_await: g++ 12 mishandles such temporaries.
      protocol::Request req = tagged(1000 + i);
      auto r = co_await korvend::request(c, req);
      if (r.ok()) {
        auto* e = std::get_if<protocol::ErrorReply>(&r->kind);
        if (e && e->message == std::to_string(1000 + i)) ++right;
      }
    };
    done.push_back(asio::co_spawn(pool, one(connection, i, right), asio::use_future));
  }
  for (auto& f : done) f.get();
  EXPECT_EQ(right.load(), kRequests);
  EXPECT_EQ(core->requests(), static_cast<std::size_t>(kRequests));
}

// Replies that one batch of datagrams answers resume their callers together;
// each caller still goes on on its own executor, with its own reply.
TEST_F(Frames, CallersAnsweredTogetherResumeOnTheirOwnExecutors) {
  connect_to([](std::string_view req, const stand_in::ClientInfo&) {
    return R"({"op":"error","message":)" + std::string(req.substr(req.find("\"owner_public\":") + 15, 6)) + "}";
  });
  asio::thread_pool other(2);
  constexpr int kEach = 64;
  std::atomic<int> right{0}, at_home{0};
  auto one = [](korvend::Connection c, int i, auto executor, std::atomic<int>& right,
                std::atomic<int>& at_home) -> asio::awaitable<void> {
    protocol::Request req = tagged(1000 + i);
    auto r = co_await korvend::request(c, req);
    if (executor.running_in_this_thread()) ++at_home;
    if (r.ok()) {
      auto* e = std::get_if<protocol::ErrorReply>(&r->kind);
      if (e && e->message == std::to_string(1000 + i)) ++right;
    }
  };
  std::vector<std::future<void>> done;
  for (int i = 0; i < kEach; ++i) {
    done.push_back(asio::co_spawn(pool, one(connection, i, pool.get_executor(), right, at_home), asio::use_future));
    done.push_back(asio::co_spawn(other, one(connection, kEach + i, other.get_executor(), right, at_home),
                                  asio::use_future));
  }
  for (auto& f : done) f.get();
  EXPECT_EQ(right.load(), 2 * kEach);
  EXPECT_EQ(at_home.load(), 2 * kEach);
}

std::string echo_tag(std::string_view req, const stand_in::ClientInfo&) {
  const auto at = req.find("\"owner_public\":\"") + 16;
  return R"({"op":"error","message":")" + std::string(req.substr(at, req.find('"', at) - at)) + "\"}";
}

int tag_of(std::string_view req) {
  const auto at = req.find("\"owner_public\":\"") + 16;
  return std::stoi(std::string(req.substr(at, req.find('"', at) - at)));
}

// One request's outcome and when it came, in the order requests finished.
struct Finished {
  int tag;
  std::string outcome;  // the echoed tag, or the failure text
};

class Finishes {
 public:
  asio::awaitable<void> run(korvend::Connection c, int tag, korvend::RequestLimits limits) {
    protocol::Request req = tagged(tag);  // named: g++ 12 mishandles temporaries inside co_await
    auto r = co_await korvend::request(c, req, limits);
    std::string outcome;
    if (!r.ok()) outcome = r.error();
    else if (auto* e = std::get_if<protocol::ErrorReply>(&r->kind)) outcome = e->message;
    korvend::MutexLock lock(mu_);
    order_.push_back({tag, outcome});
  }
  std::vector<Finished> order() {
    korvend::MutexLock lock(mu_);
    return order_;
  }

 private:
  korvend::Mutex mu_;
  std::vector<Finished> order_ GUARDED_BY(mu_);
};

// Replies that come back in the reverse order of their requests each reach
// their own request.
TEST_F(Frames, RequestsFinishingInAnyOrderGetTheirOwnReplies) {
  connect_to(echo_tag);
  constexpr int kRequests = 32;
  core->set_behaviour_by_request([](std::string_view req) {
    return Behaviour{.delay = std::chrono::milliseconds(20 * (kRequests - tag_of(req)))};
  });
  Finishes finishes;
  std::vector<std::future<void>> done;
  for (int i = 0; i < kRequests; ++i)
    done.push_back(asio::co_spawn(pool, finishes.run(connection, i, {}), asio::use_future));
  for (auto& f : done) f.get();
  const auto order = finishes.order();
  ASSERT_EQ(order.size(), static_cast<std::size_t>(kRequests));
  for (const Finished& f : order) EXPECT_EQ(f.outcome, std::to_string(f.tag));
  auto position = [&](int tag) {
    return std::find_if(order.begin(), order.end(), [&](const Finished& f) { return f.tag == tag; }) - order.begin();
  };
  EXPECT_LT(position(kRequests - 1), position(0));
}

// Requests asked in turn: each reply in its request's place, a request that cannot
// be framed failing in its own, and each request timed from its own start: with
// every reply 400 ms late, three of them take longer than one request's limit.
TEST_F(Frames, RequestsAskedInTurnAnswerInOrderEachUnderItsOwnLimit) {
  connect_to(echo_tag);
  core->set_behaviour(Behaviour{.delay = 400ms});
  const std::vector<protocol::Request> asked{tagged(1), request_of_size(korvend::kMaxFrameBody + 1), tagged(2),
                                             tagged(3)};
  const auto start = std::chrono::steady_clock::now();
  auto bodies = loopback::run(pool, korvend::request_bodies(connection, asked, {.reply = 1000ms}));
  EXPECT_GE(std::chrono::steady_clock::now() - start, 1200ms);  // one after another
  ASSERT_EQ(bodies.size(), 4u);
  auto error_reply = [](std::string_view tag) {
    return Succeeds(bytes_of(std::string(R"({"op":"error","message":")") + std::string(tag) + "\"}"));
  };
  EXPECT_THAT(bodies[0], error_reply("1"));
  EXPECT_THAT(bodies[1], FailsWith("message too large"));
  EXPECT_THAT(bodies[2], error_reply("2"));
  EXPECT_THAT(bodies[3], error_reply("3"));
  EXPECT_EQ(core->requests(), 3u);
}

// One request times out while others on the same connection wait for their
// replies: the time-out ends only its own request, a reply before it wakes
// only its own, and a reply after it still arrives.
TEST_F(Frames, AStreamIsWokenWhileAnotherTimesOut) {
  connect_to(echo_tag);
  core->set_behaviour_by_request([](std::string_view req) {
    switch (tag_of(req)) {
      case 1: return Behaviour{.reply = Reply::none};
      case 2: return Behaviour{.delay = 50ms};
      default: return Behaviour{.delay = 1500ms};
    }
  });
  Finishes finishes;
  const auto start = std::chrono::steady_clock::now();
  auto silent = asio::co_spawn(pool, finishes.run(connection, 1, {.reply = 400ms}), asio::use_future);
  auto quick = asio::co_spawn(pool, finishes.run(connection, 2, {}), asio::use_future);
  auto late = asio::co_spawn(pool, finishes.run(connection, 3, {}), asio::use_future);
  silent.get();
  EXPECT_GE(std::chrono::steady_clock::now() - start, 400ms);
  quick.get();
  late.get();
  const auto order = finishes.order();
  ASSERT_EQ(order.size(), 3u);
  EXPECT_EQ(order[0].tag, 2);
  EXPECT_EQ(order[0].outcome, "2");
  EXPECT_EQ(order[1].tag, 1);
  EXPECT_EQ(order[1].outcome, "request timed out");
  EXPECT_EQ(order[2].tag, 3);
  EXPECT_EQ(order[2].outcome, "3");
  EXPECT_FALSE(korvend::close_reason(connection));
}

// Each of many requests sends the next as soon as its reply has come, so most
// go out from coroutines that one batch of datagrams woke together: every one
// must still go out at once and get its own reply.
TEST_F(Frames, RequestsSentByWokenRequestsGoOut) {
  connect_to(echo_tag);
  constexpr int kChains = 64;
  constexpr int kEach = 20;
  std::atomic<int> right{0};
  std::vector<std::future<void>> done;
  for (int chain = 0; chain < kChains; ++chain) {
    auto run = [](korvend::Connection c, int chain, std::atomic<int>& right) -> asio::awaitable<void> {
      for (int i = 0; i < kEach; ++i) {
        const int tag = chain * kEach + i;
        protocol::Request req = tagged(tag);  // named: g++ 12 mishandles temporaries inside co_await
        auto r = co_await korvend::request(c, req, {.reply = 5s});
        auto* e = r.ok() ? std::get_if<protocol::ErrorReply>(&r->kind) : nullptr;
        if (e && e->message == std::to_string(tag)) ++right;
      }
    };
    done.push_back(asio::co_spawn(pool, run(connection, chain, right), asio::use_future));
  }
  for (auto& f : done) f.get();
  EXPECT_EQ(right.load(), kChains * kEach);
  EXPECT_EQ(core->requests(), static_cast<std::size_t>(kChains * kEach));
}

TEST_F(Frames, KeepAliveHoldsAnIdleConnection) {
  stand_in::Options short_idle;
  short_idle.transport.idle_timeout = 600ms;
  auto fast_keep_alive = std::make_shared<korvend::TransportConfig>();
  fast_keep_alive->keep_alive = 150ms;
  connect_to(ack, short_idle, {.transport = fast_keep_alive});
  // A second connection, opened later, keeps the default keep-alive of 10 s, too slow
  // for this Core. The idle limit is at least three probe timeouts, which grow with a
  // slow machine's round trips: wait for that connection's close rather than for a
  // fixed time. The first has been idle longer by then.
  auto node = loopback::node(8);
  auto idle = loopback::run(pool, korvend::connect(node, core->address(), core->key()));
  ASSERT_TRUE(idle.ok()) << idle.error();
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  while (!korvend::close_reason(idle->connection) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(50ms);
  }
  EXPECT_EQ(korvend::close_reason(idle->connection).value_or("open"), "timed out");
  EXPECT_FALSE(korvend::close_reason(connection));
  EXPECT_TRUE(ask_once().ok());
}

TEST(FrameReader, RefusesALengthOverTheLimitBeforeTheBody) {
  korvend::FrameReader reader;
  const Bytes head = {0x00, 0x40, 0x00, 0x01};
  EXPECT_EQ(reader.feed(head), 4u);
  EXPECT_EQ(reader.state(), korvend::FrameReader::State::too_large);
  korvend::FrameReader exact;
  exact.feed(Bytes{0x00, 0x40, 0x00, 0x00});
  EXPECT_EQ(exact.state(), korvend::FrameReader::State::body);
  korvend::FrameReader split;
  Bytes frame = *korvend::frame_body("{}");
  frame.push_back('!');
  EXPECT_EQ(split.feed(std::span(frame).first(3)), 3u);
  EXPECT_EQ(split.feed(std::span(frame).subspan(3)), 3u);  // the byte after the frame is left
  EXPECT_EQ(split.state(), korvend::FrameReader::State::complete);
  EXPECT_EQ(split.take_body(), bytes_of("{}"));
}

}  // namespace
