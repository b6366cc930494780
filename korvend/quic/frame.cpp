#include "korvend/quic/frame.h"

#include "korvend/quic/frame_reader.h"
#include "korvend/quic/on_strand.h"

namespace korvend {
namespace {

using protocol::Bytes;
using protocol::fail;
using Clock = std::chrono::steady_clock;

asio::awaitable<protocol::Result<Bytes>> exchange_on_strand(Connection connection, Bytes frame,
                                                            Clock::time_point deadline) {
  QuicConnection& c = *connection;
  // One waiter and one deadline for the whole request; only its own stream,
  // stream credit, the connection's end or the deadline wake it.
  auto waiter = std::make_shared<Waiter>();
  asio::steady_timer timer(c.strand());
  if (deadline != Clock::time_point::max()) wake_at(timer, deadline, waiter);
  std::shared_ptr<QuicStream> stream;
  // Wait for stream credit while the Core's limit of open streams is reached.
  for (;;) {
    auto opened = c.open_stream();
    if (!opened) co_return opened.failure();
    if (*opened) {
      stream = *opened;
      break;
    }
    if (Clock::now() >= deadline) co_return fail("request timed out");
    c.wait_for_stream(waiter);
    co_await waiter->wait();
  }
  stream->reader = waiter;
  c.turn([&] { c.send(*stream, std::move(frame), true); });
  for (;;) {
    switch (stream->in.state()) {
      case FrameReader::State::complete:
        co_return stream->in.take_body();
      case FrameReader::State::too_large:
        c.abandon(*stream);
        co_return fail(std::string(kMessageTooLarge), protocol::FailureKind::frame_too_large);
      default:
        break;
    }
    if (stream->reset_code)
      co_return fail("stream reset by peer (code " + std::to_string(*stream->reset_code) + ")");
    if (stream->in_fin) co_return fail("stream ended before the whole frame arrived");
    if (auto reason = c.close_reason()) co_return fail(*reason);
    if (Clock::now() >= deadline) {
      c.abandon(*stream);
      co_return fail("request timed out");
    }
    co_await waiter->wait();
  }
}

using Bodies = std::vector<protocol::Result<Bytes>>;

// On the strand: each frame's exchange once the one before has ended, each with
// its deadline from its own start. Each frame gives way to its reply's body or
// failure; a frame that could not be made stays the failure it is.
asio::awaitable<protocol::Result<Bodies>> exchanges_on_strand(Connection connection, Bodies frames,
                                                              RequestLimits limits) {
  for (protocol::Result<Bytes>& frame : frames)
    if (frame) frame = co_await exchange_on_strand(connection, std::move(*frame), Clock::now() + limits.reply);
  co_return frames;
}

asio::awaitable<Bodies> bodies_in_turn(Connection connection, Bodies frames, RequestLimits limits) {
  std::shared_ptr<UdpEndpoint> endpoint = connection->endpoint();
  protocol::Result<Bodies> bodies =
      co_await on_strand(std::move(endpoint), exchanges_on_strand(std::move(connection), std::move(frames), limits));
  co_return std::move(*bodies);  // the exchanges never fail as a whole
}

asio::awaitable<protocol::Result<Bytes>> framed_body(Connection connection, protocol::Result<Bytes> frame,
                                                     Clock::time_point deadline) {
  if (!frame) co_return frame.failure();
  co_return co_await exchange_frame(std::move(connection), std::move(*frame), deadline);
}

asio::awaitable<protocol::Result<protocol::Response>> framed_reply(Connection connection,
                                                                    protocol::Result<Bytes> frame,
                                                                    Clock::time_point deadline) {
  auto body = co_await framed_body(std::move(connection), std::move(frame), deadline);
  if (!body) co_return body.failure();
  co_return parse_reply(*body);
}

}  // namespace

protocol::Result<Bytes> encode_frame(const protocol::Request& request) {
  return frame_body(protocol::request_to_json(request));
}

protocol::Result<protocol::Response> parse_reply(const Bytes& body) {
  auto response =
      protocol::response_from_json(std::string_view(reinterpret_cast<const char*>(body.data()), body.size()));
  if (!response) return fail("malformed message: " + response.error());
  return response;
}

// Not a coroutine: the request is encoded before anything suspends.
asio::awaitable<protocol::Result<protocol::Response>> request(Connection connection,
                                                               const protocol::Request& request,
                                                               RequestLimits limits) {
  const auto deadline = Clock::now() + limits.reply;
  return framed_reply(std::move(connection), encode_frame(request), deadline);
}

// Not a coroutine: the request is encoded before anything suspends.
asio::awaitable<protocol::Result<Bytes>> request_body(Connection connection, const protocol::Request& request,
                                                      RequestLimits limits) {
  const auto deadline = Clock::now() + limits.reply;
  return framed_body(std::move(connection), encode_frame(request), deadline);
}

// Not a coroutine: the requests are encoded before anything suspends.
asio::awaitable<std::vector<protocol::Result<Bytes>>> request_bodies(Connection connection,
                                                                     std::span<const protocol::Request> requests,
                                                                     RequestLimits limits) {
  std::vector<protocol::Result<Bytes>> frames;
  frames.reserve(requests.size());
  for (const protocol::Request& request : requests) frames.push_back(encode_frame(request));
  return bodies_in_turn(std::move(connection), std::move(frames), limits);
}

protocol::Result<Bytes> frame_body(std::string_view body) {
  if (body.size() > kMaxFrameBody) return fail(std::string(kMessageTooLarge), protocol::FailureKind::frame_too_large);
  return frame_of(std::span(reinterpret_cast<const std::uint8_t*>(body.data()), body.size()));
}

asio::awaitable<protocol::Result<Bytes>> exchange_frame(Connection connection, Bytes frame,
                                                        std::optional<Clock::time_point> deadline) {
  co_return co_await on_strand(connection->endpoint(), exchange_on_strand(connection, std::move(frame),
                                                                        deadline.value_or(Clock::time_point::max())));
}

}  // namespace korvend
