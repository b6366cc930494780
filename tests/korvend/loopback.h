// Test helpers: a worker pool like the app's and a way to run one coroutine
// to its end from a test's thread.
#pragma once

#include <asio.hpp>

#include <array>
#include <future>
#include <optional>

#include "korvend/quic/client_node.h"
#include "korvend/quic/identity.h"

namespace loopback {

// Runs `work` on the pool and waits for its result.
template <class T>
T run(asio::thread_pool& pool, asio::awaitable<T> work) {
  auto wrapped = [](asio::awaitable<T> w) -> asio::awaitable<std::optional<T>> { co_return co_await std::move(w); };
  return std::move(*asio::co_spawn(pool, wrapped(std::move(work)), asio::use_future).get());
}

inline std::array<std::uint8_t, 32> seed_of(std::uint8_t b) {
  std::array<std::uint8_t, 32> s;
  s.fill(b);
  return s;
}

inline korvend::ClientNode node(std::uint8_t seed_byte = 7) {
  auto id = korvend::make_device_identity(seed_of(seed_byte), "zelk-ostrel");
  auto n = korvend::make_client_node(std::move(*id));
  return std::move(*n);
}

}  // namespace loopback
