// The checks spread over the blocking pool: head verdicts in the heads' order
// whatever the number of threads, kept verdicts equal to fresh ones, and
// for_each_check running each index once on the pool, at most its number of
// threads at once, then resuming the caller.
#include <asio.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "protocol/crypto/ed25519.h"
#include "protocol/crypto/head_verification.h"
#include "protocol/crypto/ml_dsa_65.h"
#include "src/commands/check_pool.h"
#include "src/commands/head_checks.h"
#include "src/commands/head_verdicts.h"

namespace app {
namespace {

using namespace std::chrono_literals;

struct HeadKeyPairs {
  protocol::Secret<32> ed25519_private;
  protocol::MlDsa65KeyPair ml_dsa_65 = protocol::ml_dsa_65_keygen();
  HeadKeyPairs() { ed25519_private.bytes.fill(0x42); }
  protocol::CorePublic pinned() const {
    auto ed = protocol::ed25519_public_key(ed25519_private);
    return protocol::CorePublic{protocol::Bytes(ed.begin(), ed.end()), ml_dsa_65.public_key};
  }
};

// One head per letter: V valid, E and M a flipped Ed25519 or ML-DSA-65 bit, S an
// Ed25519 signature of 63 bytes, L an ML-DSA-65 signature one byte long, F a field
// changed after signing.
std::vector<protocol::SignedHead> heads_of(const std::string& pattern, const HeadKeyPairs& keys) {
  std::vector<protocol::SignedHead> heads;
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    protocol::SignedHead head;
    head.first_seq = 0;
    head.seq = i;
    head.timestamp_ms = 1700000000000 + i;
    head.head.fill(static_cast<std::uint8_t>(i));
    head.merkle_root.fill(static_cast<std::uint8_t>(~i));
    protocol::sign_head(head, keys.ed25519_private, keys.ml_dsa_65.secret_key);
    switch (pattern[i]) {
      case 'E': head.ed25519_sig[10] ^= 4; break;
      case 'M': head.ml_dsa_65_sig[100] ^= 1; break;
      case 'S': head.ed25519_sig.pop_back(); break;
      case 'L': head.ml_dsa_65_sig.push_back(0); break;
      case 'F': head.timestamp_ms += 1; break;
    }
    heads.push_back(std::move(head));
  }
  return heads;
}

template <class T>
T run_on(asio::thread_pool& pool, asio::awaitable<T> work) {
  return asio::co_spawn(pool, std::move(work), asio::use_future).get();
}

TEST(HeadChecks, VerdictsInTheHeadsOrderOnAnyNumberOfThreads) {
  const HeadKeyPairs keys;
  const std::string pattern = "VVEVMVVSLVFVVVEEVMVVVVFVLSVVVMVVEVVVVVFV";
  const std::vector<protocol::SignedHead> heads = heads_of(pattern, keys);
  std::vector<bool> expected;
  for (char c : pattern) expected.push_back(c == 'V');

  asio::thread_pool workers(2), blocking(4);
  for (unsigned threads : {1u, 2u, 3u, 4u, 8u}) {
    auto check = [&]() -> asio::awaitable<std::vector<bool>> {
      std::vector<bool> verdicts = co_await head_verdicts(heads, keys.pinned(), CheckPool{&blocking, threads});
      EXPECT_TRUE(workers.get_executor().running_in_this_thread()) << "resumed off the caller's pool";
      co_return verdicts;
    };
    EXPECT_EQ(run_on(workers, check()), expected) << threads << " threads";
  }
  for (std::size_t i = 0; i < heads.size(); ++i)
    EXPECT_EQ(protocol::verify_signed_head(heads[i], keys.pinned()), expected[i]) << "head " << i;
}

TEST(HeadChecks, NoHeadsOrNoPinnedKeys) {
  const HeadKeyPairs keys;
  asio::thread_pool workers(1), blocking(2);
  EXPECT_TRUE(run_on(workers, head_verdicts({}, keys.pinned(), CheckPool{&blocking, 4})).empty());
  const std::vector<protocol::SignedHead> heads = heads_of("VVV", keys);
  EXPECT_EQ(run_on(workers, head_verdicts(heads, std::nullopt, CheckPool{&blocking, 4})),
            std::vector<bool>(3, false));
}

// Kept verdicts follow the heads by their bytes, not by their place in the list: a
// list that moves on, repeats a seq with other signatures or changes a field gives
// the verdicts of a fresh check, and only the heads not seen before are checked.
TEST(HeadChecks, KeptVerdictsEqualAFreshCheck) {
  const HeadKeyPairs keys;
  const std::vector<protocol::SignedHead> valid = heads_of("VVVVVVVV", keys);
  const std::vector<protocol::SignedHead> broken = heads_of("MEMEFSLM", keys);  // same seqs
  auto list = [](std::initializer_list<const protocol::SignedHead*> heads) {
    std::vector<protocol::SignedHead> out;
    for (const protocol::SignedHead* h : heads) out.push_back(*h);
    return out;
  };
  struct Poll {
    std::vector<protocol::SignedHead> heads;
    std::uint64_t new_checks;
  };
  const Poll polls[] = {
      {list({&valid[0], &valid[1], &valid[2], &valid[3]}), 4},
      {list({&valid[0], &valid[1], &valid[2], &valid[3]}), 0},
      {list({&valid[2], &valid[3], &valid[4]}), 1},                          // moved on
      {list({&valid[2], &broken[3], &valid[4]}), 1},                         // same seq, other signature
      {list({&valid[2], &broken[3], &valid[3], &broken[3], &valid[4]}), 1},  // a seq twice
      {list({&broken[4], &broken[5], &broken[6], &valid[2]}), 3},
      {{}, 0},
      {list({&valid[2]}), 1},  // an empty list kept nothing
  };
  asio::thread_pool workers(1), blocking(2);
  HeadVerdicts kept;
  std::uint64_t checks = 0;
  for (std::size_t i = 0; i < std::size(polls); ++i) {
    const Poll& poll = polls[i];
    std::vector<bool> fresh = run_on(workers, head_verdicts(poll.heads, keys.pinned(), CheckPool{&blocking, 2}));
    EXPECT_EQ(run_on(workers, head_verdicts(poll.heads, keys.pinned(), CheckPool{&blocking, 2}, kept)), fresh)
        << "poll " << i;
    checks += poll.new_checks;
    EXPECT_EQ(kept.checks(), checks) << "poll " << i;
    EXPECT_EQ(kept.size(), poll.heads.size()) << "poll " << i;
  }

  // Other pinned keys: every head is checked again, and against them.
  HeadKeyPairs other;
  const std::vector<protocol::SignedHead> heads = list({&valid[2]});
  EXPECT_EQ(run_on(workers, head_verdicts(heads, other.pinned(), CheckPool{&blocking, 2}, kept)),
            std::vector<bool>{false});
  EXPECT_EQ(run_on(workers, head_verdicts(heads, keys.pinned(), CheckPool{&blocking, 2}, kept)),
            std::vector<bool>{true});
  EXPECT_EQ(kept.checks(), checks + 2);
}

// A poll that looked before forget() and keeps after it keeps nothing.
TEST(HeadChecks, VerdictsOfAPollAcrossForgetAreNotKept) {
  const HeadKeyPairs keys;
  const std::vector<protocol::SignedHead> heads = heads_of("VV", keys);
  HeadVerdicts kept;
  const std::uint64_t before = kept.look_up(heads, keys.pinned()).generation;
  kept.forget();
  kept.keep(before, heads, {true, true}, keys.pinned(), 2);
  EXPECT_EQ(kept.size(), 0u);
  kept.keep(kept.look_up(heads, keys.pinned()).generation, heads, {true, true}, keys.pinned(), 2);
  EXPECT_EQ(kept.size(), 2u);
  EXPECT_EQ(kept.look_up(heads, keys.pinned()).verdict, (std::vector<std::optional<bool>>{true, true}));
}

// Every check waits a moment for the others so that as many run at once as the
// pool allows; the most seen at once must be exactly the CheckPool's threads.
TEST(CheckPool, RunsEachIndexOnceOnThePoolWithUpToItsThreadsAtOnce) {
  asio::thread_pool workers(1), blocking(4);
  for (unsigned threads : {1u, 3u, 4u}) {
    const std::size_t count = 24;
    std::vector<std::atomic<int>> calls(count);
    std::atomic<unsigned> running{0}, most{0};
    std::atomic<bool> off_pool{false};
    auto check = [&](std::size_t i) {
      if (!blocking.get_executor().running_in_this_thread()) off_pool = true;
      const unsigned now = ++running;
      unsigned seen = most.load();
      while (now > seen && !most.compare_exchange_weak(seen, now)) {
      }
      const auto until = std::chrono::steady_clock::now() + 2s;
      while (most.load() < threads && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(1ms);
      std::this_thread::sleep_for(2ms);
      ++calls[i];
      --running;
    };
    run_on(workers, for_each_check(CheckPool{&blocking, threads}, count, check));
    EXPECT_EQ(most.load(), threads);
    EXPECT_FALSE(off_pool.load());
    for (std::size_t i = 0; i < count; ++i) EXPECT_EQ(calls[i].load(), 1) << "index " << i;
  }
}

TEST(CheckPool, NothingToCheckReturnsAtOnce) {
  asio::thread_pool workers(1), blocking(1);
  bool called = false;
  run_on(workers, for_each_check(CheckPool{&blocking, 4}, 0, [&](std::size_t) { called = true; }));
  EXPECT_FALSE(called);
}

}  // namespace
}  // namespace app
