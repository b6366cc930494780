// Secret<N>: a fixed-size secret (key, scalar, shared secret, derived key) whose
// bytes are wiped with zeros when the value is dropped; every copy wipes its own
// bytes. SecretBytes: the same for a byte string of any length (a PKCS#8
// document). One object is used by one thread at a time.
#pragma once

#include <sodium.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace protocol {

template <std::size_t N>
struct Secret {
  std::array<std::uint8_t, N> bytes{};

  Secret() = default;
  explicit Secret(std::span<const std::uint8_t, N> from) { std::copy(from.begin(), from.end(), bytes.begin()); }
  Secret(const Secret&) = default;
  Secret& operator=(const Secret&) = default;
  ~Secret() { sodium_memzero(bytes.data(), N); }

  std::uint8_t* data() { return bytes.data(); }
  const std::uint8_t* data() const { return bytes.data(); }
  static constexpr std::size_t size() { return N; }
  std::span<const std::uint8_t, N> span() const { return bytes; }
};

// Hands out memory from Upstream and wipes it before giving it back, so no
// buffer a container drops (on growth, assignment or destruction) keeps a secret.
template <class T, class Upstream = std::allocator<T>>
struct WipingAllocator : Upstream {
  using value_type = T;
  template <class U>
  struct rebind {
    using other = WipingAllocator<U, typename std::allocator_traits<Upstream>::template rebind_alloc<U>>;
  };
  WipingAllocator() = default;
  template <class U, class V>
  WipingAllocator(const WipingAllocator<U, V>& other) : Upstream(static_cast<const V&>(other)) {}
  void deallocate(T* p, std::size_t n) {
    sodium_memzero(p, n * sizeof(T));
    Upstream::deallocate(p, n);
  }
};

using SecretBytes = std::vector<std::uint8_t, WipingAllocator<std::uint8_t>>;

}  // namespace protocol
