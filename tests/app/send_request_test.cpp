#include <gtest/gtest.h>

#include "stand_in/quic_server.h"
#include "korvend/loopback.h"
#include "korvend/quic/connection.h"
#include "src/commands/send_request.h"
#include "result_matchers.h"

namespace {

using namespace std::chrono_literals;

TEST(SendRequest, ErrorReplyBecomesTheCoresMessageAndOtherRepliesPassThrough) {
  asio::thread_pool pool(2);
  std::string reply;
  // The handler holds a reference to reply, so assigning it before a request decides the answer.
  // It is declared before the server and therefore outlives it.
  auto core = stand_in::QuicServer::start([&](std::string_view, const stand_in::ClientInfo&) { return reply; });
  ASSERT_TRUE(core.ok()) << core.error();
  auto node = loopback::node();
  auto c = loopback::run(pool, korvend::connect(node, (*core)->address(), std::nullopt));
  ASSERT_TRUE(c.ok()) << c.error();
  const protocol::Request hello{protocol::HelloRequest{}};

  reply = R"({"op":"error","message":"only the paired ostrel may read this Core"})";
  auto refused = loopback::run(pool, app::send_request(c->connection, hello));
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), "only the paired ostrel may read this Core");

  reply = R"({"op":"error","message":""})";
  // An empty message is still a failure; the kind of reply decides, not its text.
  EXPECT_THAT(loopback::run(pool, app::send_request(c->connection, hello)), FailsWith(""));

  reply = R"({"op":"ack"})";
  auto acked = loopback::run(pool, app::send_request(c->connection, hello));
  ASSERT_TRUE(acked.ok()) << acked.error();
  EXPECT_TRUE(std::holds_alternative<protocol::AckReply>(acked->kind));

  (*core)->set_behaviour({.reply = stand_in::Reply::none});
  auto late = loopback::run(pool, app::send_request(c->connection, hello, {.reply = 150ms}));
  EXPECT_EQ(late.error(), "request timed out");
  EXPECT_FALSE(korvend::close_reason(c->connection));  // a failed request leaves the connection open
}

}  // namespace
