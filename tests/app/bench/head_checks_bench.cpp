// Figures, not a test: 1,000 signed heads verified as the dashboard does it, on one
// thread of the blocking pool next to two and four, with the per-head cost of each
// and of the single-head check (the pinned keys prepared anew for every head).
#include <asio.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <thread>
#include <vector>

#include "protocol/crypto/ed25519.h"
#include "protocol/crypto/head_verification.h"
#include "protocol/crypto/ml_dsa_65.h"
#include "src/commands/check_pool.h"
#include "src/commands/head_checks.h"

namespace {

using Clock = std::chrono::steady_clock;

// Milliseconds of the fastest of `rounds` runs.
double best_ms(int rounds, const std::function<void()>& run) {
  // Larger than any real timing, so the first run always replaces it; with no rounds it would be
  // returned as it stands.
  double best = 1e300;
  for (int i = 0; i < rounds; ++i) {
    auto start = Clock::now();
    run();
    // The minimum is kept because other load on the machine can only lengthen a run.
    best = std::min(best, std::chrono::duration<double, std::milli>(Clock::now() - start).count());
  }
  return best;
}

}  // namespace

// Signs one set of heads, then checks that same set in every variant, so the rows differ only in
// how the checking is done.
int main() {
  const std::size_t count = 1000;
  protocol::Secret<32> ed_private;
  ed_private.bytes.fill(7);
  protocol::MlDsa65KeyPair ml = protocol::ml_dsa_65_keygen();
  auto ed_public = protocol::ed25519_public_key(ed_private);
  // The public halves of the two signing keys, so the signatures made below should verify and each
  // row's valid count should equal count.
  const protocol::CorePublic pinned{protocol::Bytes(ed_public.begin(), ed_public.end()), ml.public_key};
  std::vector<protocol::SignedHead> heads(count);
  for (std::size_t i = 0; i < count; ++i) {
    heads[i].seq = i;
    heads[i].timestamp_ms = 1700000000000 + i;
    // The fill byte repeats after 256 heads, but seq and timestamp_ms still tell the heads apart.
    heads[i].head.fill(static_cast<std::uint8_t>(i));
    protocol::sign_head(heads[i], ed_private, ml.secret_key);
  }

  // The single worker runs the coroutine, while the checks are given the blocking pool.
  asio::thread_pool workers(1), blocking(app::kMaxCheckThreads);
  const int rounds = 5;
  std::size_t valid = 0;
  const double single_ms = best_ms(rounds, [&] {
    // Reset in each round, so the printed number covers one pass and not all five.
    valid = 0;
    for (const protocol::SignedHead& head : heads) valid += protocol::verify_signed_head(head, pinned);
  });
  std::printf("%zu heads, %u cores, best of %d runs\n", count, std::thread::hardware_concurrency(), rounds);
  std::printf("%-34s %9s %11s %8s\n", "", "ms", "us per head", "speed-up");
  std::printf("%-34s %9.1f %11.1f %8s  (%zu valid)\n", "one head at a time, keys as pinned", single_ms,
              single_ms * 1000 / count, "", valid);
  double one_thread_ms = 0;
  // One thread has to come first: its time is the base for each speed-up, so that row shows 1.00x,
  // and 60 ms against 20 ms would show 3.00x.
  for (unsigned threads : {1u, 2u, 4u}) {
    std::vector<bool> verdicts;
    const double ms = best_ms(rounds, [&] {
      // Waiting on the future keeps this thread here until the coroutine ends, so the heads and
      // keys outlive their use; the verdicts of the last round are the ones counted below.
      verdicts = asio::co_spawn(workers, app::head_verdicts(heads, pinned, app::CheckPool{&blocking, threads}),
                                asio::use_future)
                     .get();
    });
    if (threads == 1) one_thread_ms = ms;
    char label[64];
    std::snprintf(label, sizeof label, "head_verdicts on %u thread%s", threads, threads == 1 ? "" : "s");
    std::printf("%-34s %9.1f %11.1f %7.2fx  (%zu valid)\n", label, ms, ms * 1000 / count, one_thread_ms / ms,
                static_cast<std::size_t>(std::count(verdicts.begin(), verdicts.end(), true)));
  }
  return 0;
}
