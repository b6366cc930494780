// Runs a coroutine on an endpoint's strand and resumes the caller on its own
// executor with the result, together with the other callers that the same
// turn of the endpoint answered (UdpEndpoint::resume_on). Result<T> has no
// empty state, so it travels in an optional.
#pragma once

#include <asio.hpp>

#include <memory>
#include <optional>

#include "korvend/quic/udp_endpoint.h"
#include "protocol/result.h"

namespace korvend {

template <class T>
asio::awaitable<protocol::Result<T>> on_strand(std::shared_ptr<UdpEndpoint> endpoint,
                                               asio::awaitable<protocol::Result<T>> work) {
  using Out = std::optional<protocol::Result<T>>;
  auto wrapped = [](asio::awaitable<protocol::Result<T>> w) -> asio::awaitable<Out> { co_return co_await std::move(w); };
  auto start = [wrapped](auto handler, std::shared_ptr<UdpEndpoint> endpoint, asio::awaitable<protocol::Result<T>> w) {
    const auto caller = asio::get_associated_executor(handler);
    const UdpEndpoint::Strand strand = endpoint->strand();
    // Without an executor of its own the completion runs on the strand, where
    // the coroutine ended: inside the endpoint's turn when a reply ended it.
    asio::co_spawn(strand, wrapped(std::move(w)),
                   [endpoint = std::move(endpoint), caller, handler = std::move(handler)](std::exception_ptr,
                                                                                          Out out) mutable {
                     endpoint->resume_on(caller, Continuation([handler = std::move(handler), out = std::move(out)]() mutable {
                       std::move(handler)(std::move(out));
                     }));
                   });
  };
  Out out = co_await asio::async_initiate<const asio::use_awaitable_t<>&, void(Out)>(std::move(start), asio::use_awaitable,
                                                                                   std::move(endpoint), std::move(work));
  co_return std::move(*out);
}

}  // namespace korvend
