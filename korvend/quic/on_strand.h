// Runs a coroutine on a strand and resumes the caller on its own executor
// with the result. Result<T> has no empty state, so it travels in an optional.
#pragma once

#include <asio.hpp>

#include <optional>

#include "protocol/result.h"

namespace korvend {

template <class T, class Strand>
asio::awaitable<protocol::Result<T>> on_strand(const Strand& strand, asio::awaitable<protocol::Result<T>> work) {
  auto wrapped = [](asio::awaitable<protocol::Result<T>> w) -> asio::awaitable<std::optional<protocol::Result<T>>> {
    co_return co_await std::move(w);
  };
  std::optional<protocol::Result<T>> out = co_await asio::co_spawn(strand, wrapped(std::move(work)), asio::use_awaitable);
  co_return std::move(*out);
}

}  // namespace korvend
