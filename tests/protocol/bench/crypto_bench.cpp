// Prints the cost of the protocol checks that run on every dashboard poll or
// record opening: head verification (Ed25519 + ML-DSA-65, with the keys as pinned
// and prepared, the bare PQClean ML-DSA-65 verify and libsodium's Ed25519 verify
// beside it), opening 1 KiB sealed payloads, and chaining
// 100,000 record events. Figures only; nothing is asserted.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <vector>

#include <sodium.h>

#include "protocol/crypto/ed25519.h"
#include "protocol/crypto/head_verification.h"
#include "protocol/crypto/ml_dsa_65.h"
#include "protocol/crypto/pairing.h"
#include "protocol/crypto/record_chain.h"
#include "protocol/crypto/sealed_payload.h"

extern "C" {
#include "api.h"
}

namespace {

using namespace protocol;
using Clock = std::chrono::steady_clock;

// Microseconds per call, best of five runs of `count` calls.
double per_call_us(int count, const std::function<void()>& call) {
  double best = 1e300;
  for (int run = 0; run < 5; ++run) {
    auto start = Clock::now();
    for (int i = 0; i < count; ++i) call();
    double us = std::chrono::duration<double, std::micro>(Clock::now() - start).count() / count;
    if (us < best) best = us;
  }
  return best;
}

volatile bool sink;

}  // namespace

int main() {
  Secret<32> ed_private;
  ed_private.bytes.fill(7);
  MlDsa65KeyPair ml = ml_dsa_65_keygen();
  auto ed_public = ed25519_public_key(ed_private);
  CorePublic keys{Bytes(ed_public.begin(), ed_public.end()), ml.public_key};
  SignedHead head;
  head.seq = 42;
  head.head.fill(1);
  sign_head(head, ed_private, ml.secret_key);
  Bytes message = head_message(head);

  double full = per_call_us(200, [&] { sink = verify_signed_head(head, keys); });
  double ed = per_call_us(200, [&] { sink = ed25519_verify(keys.ed25519, message, head.ed25519_sig); });
  // The two ML-DSA-65 figures are taken in alternation so that load and clock changes hit both.
  double ml_wrapped = 1e300, ml_bare = 1e300;
  for (int round = 0; round < 5; ++round) {
    ml_bare = std::min(ml_bare, per_call_us(100, [&] {
      sink = PQCLEAN_MLDSA65_CLEAN_crypto_sign_verify(head.ml_dsa_65_sig.data(), head.ml_dsa_65_sig.size(),
                                                      message.data(), message.size(), keys.ml_dsa_65.data()) == 0;
    }));
    ml_wrapped = std::min(ml_wrapped, per_call_us(100, [&] {
      sink = ml_dsa_65_verify(keys.ml_dsa_65, message, head.ml_dsa_65_sig);
    }));
  }
  const HeadKeys prepared = prepare_head_keys(keys);
  double full_prepared = per_call_us(200, [&] { sink = verify_signed_head(head, prepared); });
  double ml_prepared = per_call_us(200, [&] { sink = ml_dsa_65_verify(*prepared.ml_dsa_65, message, head.ml_dsa_65_sig); });
  double ed_sodium = per_call_us(200, [&] {
    sink = crypto_sign_verify_detached(head.ed25519_sig.data(), message.data(), message.size(), keys.ed25519.data()) == 0;
  });
  std::printf("verify_signed_head          %9.1f us per head\n", full);
  std::printf("  with the keys prepared    %9.1f us per head\n", full_prepared);
  std::printf("  Ed25519 part              %9.1f us\n", ed);
  std::printf("  ML-DSA-65 part (ours)     %9.1f us\n", ml_wrapped);
  std::printf("  ML-DSA-65 bare PQClean    %9.1f us  (ours / bare = %.3f)\n", ml_bare, ml_wrapped / ml_bare);
  std::printf("  ML-DSA-65, key prepared   %9.1f us\n", ml_prepared);
  std::printf("  Ed25519 by libsodium      %9.1f us  (not used: it refuses small-order keys and R)\n", ed_sodium);

  Secret<32> epoch;
  epoch.bytes.fill(9);
  Bytes plaintext(1024, 0x5a);
  auto blob = seal(epoch_public_key(epoch), plaintext);
  double open = per_call_us(2000, [&] { sink = std::holds_alternative<Bytes>(open_sealed(epoch, *blob)); });
  std::printf("open_sealed, 1 KiB          %9.1f us per payload\n", open);

  std::vector<ChainEvent> events;
  events.reserve(100000);
  for (std::uint64_t seq = 0; seq < 100000; ++seq) events.push_back({seq, 1700000000000 + seq, 4, Bytes(120, 0x77)});
  Digest expected{};
  double chain = per_call_us(1, [&] { sink = std::holds_alternative<Matched>(verify_record_chain(events, 99999, expected)); });
  std::printf("verify_record_chain, 100000 %9.1f ms\n", chain / 1000);
  return 0;
}
