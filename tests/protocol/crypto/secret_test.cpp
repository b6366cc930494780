#include "protocol/crypto/secret.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace protocol {
namespace {

// Notes whether each buffer handed back holds only zeros.
std::vector<bool> freed_zeroed;

template <class T>
struct Watching : std::allocator<T> {
  using value_type = T;
  Watching() = default;
  template <class U>
  Watching(const Watching<U>&) {}
  void deallocate(T* p, std::size_t n) {
    freed_zeroed.push_back(std::all_of(p, p + n, [](T b) { return b == 0; }));
    std::allocator<T>::deallocate(p, n);
  }
};

TEST(SecretBytes, EveryBufferIsWipedBeforeItIsFreed) {
  freed_zeroed.clear();
  {
    std::vector<std::uint8_t, WipingAllocator<std::uint8_t, Watching<std::uint8_t>>> key(48, 0xab);
    auto copy = key;
    key.resize(4096, 0xcd);  // growth gives the first buffer back
    copy = key;              // so does an assignment that needs more room
  }
  EXPECT_EQ(freed_zeroed, std::vector<bool>(4, true));
}

}  // namespace
}  // namespace protocol
