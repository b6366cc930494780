// What pairing leaves behind, without the pairing exchange: pinned.json and
// core.json in the data directory `dir`, and the stand-in Core paired with this
// app's device, owner and epoch keys (made there when missing).
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

#include "stand_in/loopback_core.h"
#include "protocol/crypto/ed25519.h"
#include "protocol/crypto/owner_signature.h"
#include "protocol/crypto/pairing.h"
#include "src/state/key_file.h"
#include "src/state/owner_key.h"
#include "src/state/pinned.h"
#include "src/state/remembered.h"

namespace app {

// The same without the test assertions (benchmarks); false when a file could not be made.
inline bool pair_on_disk(const DataDir& dir, stand_in::LoopbackCore& server) {
  auto device = load_or_create_key(dir, "device.key");
  auto owner = load_owner_key(dir);
  auto epoch = load_or_create_key(dir, "epoch.key");
  if (!device || !owner || !epoch) return false;
  stand_in::Pairing pairing;
  auto owner_public = protocol::owner_public_key(*owner);
  pairing.owner_public.assign(owner_public.begin(), owner_public.end());
  pairing.epoch_public = protocol::epoch_public_key(*epoch);
  pairing.device = protocol::ed25519_public_key(*device);
  server.core().with_state([&](stand_in::CoreState& state, stand_in::CoreKnobs&) { state.pairing = pairing; });
  return save_pinned(dir, stand_in::head_public(server.core().keys())).ok() &&
         save_remembered(dir, Remembered{server.id_hex(), server.address_text(), std::nullopt}).ok();
}

inline void pair_here(const DataDir& dir, stand_in::LoopbackCore& server) {
  ASSERT_TRUE(pair_on_disk(dir, server));
}

}  // namespace app
