#include "src/commands/send_request.h"

namespace app {
namespace {

// The Core's error reply as a failure with its message.
protocol::Result<protocol::Response> error_as_failure(protocol::Result<protocol::Response> reply) {
  if (!reply) return reply;
  if (auto* error = std::get_if<protocol::ErrorReply>(&reply->kind)) return protocol::fail(error->message);
  return reply;
}

asio::awaitable<protocol::Result<protocol::Response>> error_as_failure(
    asio::awaitable<protocol::Result<protocol::Response>> pending) {
  co_return error_as_failure(co_await std::move(pending));
}

}  // namespace

protocol::Result<protocol::Response> read_reply(const protocol::Bytes& body) {
  return error_as_failure(korvend::parse_reply(body));
}

// Not a coroutine: the request is encoded before anything suspends.
asio::awaitable<protocol::Result<protocol::Bytes>> send_request_body(korvend::Connection connection,
                                                                      const protocol::Request& request,
                                                                      korvend::RequestLimits limits) {
  return korvend::request_body(std::move(connection), request, limits);
}

// Not a coroutine: the requests are encoded before anything suspends.
asio::awaitable<std::vector<protocol::Result<protocol::Bytes>>> send_request_bodies(
    korvend::Connection connection, std::span<const protocol::Request> requests, korvend::RequestLimits limits) {
  return korvend::request_bodies(std::move(connection), requests, limits);
}

// Not a coroutine: the request is encoded before anything suspends.
asio::awaitable<protocol::Result<protocol::Response>> send_request(korvend::Connection connection,
                                                                    const protocol::Request& request,
                                                                    korvend::RequestLimits limits) {
  return error_as_failure(korvend::request(std::move(connection), request, limits));
}

}  // namespace app
