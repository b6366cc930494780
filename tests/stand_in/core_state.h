// What the stand-in Core holds: its keys, its pairing, its configuration and the
// lists it reports, and its record. Plain values; stand_in::Core guards the one it owns
// with its lock, so tests change them only through Core::with_state().
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "protocol/bytes.h"
#include "protocol/crypto/ml_dsa_65.h"
#include "protocol/crypto/secret.h"
#include "protocol/json/json.h"
#include "protocol/wire/config_summary.h"
#include "protocol/wire/core_public.h"
#include "protocol/wire/host_info.h"
#include "protocol/wire/pending_ask.h"

namespace stand_in {

using Key32 = std::array<std::uint8_t, 32>;

struct CoreKeys {
  protocol::Secret<32> identity_seed;  // its public key is the Core id; the QUIC server presents it
  protocol::Secret<32> head_ed25519_seed;
  protocol::MlDsa65KeyPair head_ml_dsa_65;
};

// Fresh random keys.
CoreKeys make_core_keys();
// The Core id: the Ed25519 public key of the identity seed.
Key32 core_id(const CoreKeys& keys);
// The head public keys, as a Core offers them (32 and 1952 bytes).
protocol::CorePublic head_public(const CoreKeys& keys);

// Who the Core is paired with.
struct Pairing {
  protocol::Bytes owner_public;  // 33-byte compressed P-256 key
  Key32 epoch_public{};          // record payloads are sealed to it
  Key32 device{};                // the device key of the connection that paired
};

// One event of the Core's record; its seq is its position in the record.
struct RecordEntry {
  std::uint64_t timestamp_ms = 0;
  std::uint8_t kind = 6;  // any byte: 1 to 10 are the known kinds
  std::string plaintext;  // what is sealed, normally a JSON text
  bool sealed_to_other_key = false;        // the payload then does not open for the owner
  std::optional<std::string> payload_hex;  // sent as the payload text instead of the sealed blob

  friend bool operator==(const RecordEntry&, const RecordEntry&) = default;
};

// Named "lab", dry run, version 0, no hash yet, the default thresholds.
protocol::ConfigSummary default_config();

struct CoreState {
  protocol::ConfigSummary config = default_config();
  bool hello_with_config = true;  // false: hello carries no configuration
  std::optional<Pairing> pairing;
  // Sent as held: members in their order, repeated names kept (parse_json keeps both).
  protocol::Json status = protocol::JsonObject{{"protection", "on"}};
  // Report instead what a Core reports of itself: paired, name, firewall, thresholds,
  // the number of record events and the newest signed head.
  bool status_from_state = false;
  std::vector<protocol::Json> events;
  std::vector<protocol::HostInfo> hosts;  // orders change `approved` and `contained`
  std::vector<protocol::PendingAsk> asks;
  std::vector<RecordEntry> record;
  // The heads below this seq carry signatures of the right sizes that do not verify:
  // quick to make, for a long record whose old heads a test never checks.
  std::uint64_t heads_signed_from = 0;
  // One head listed per this many events: those whose seq + 1 it divides.
  std::uint64_t head_every = 1;
  // Heads signed again at these seqs after all the others, listed last in this order
  // (a seq that goes back, as a Core lists heads in the order it signs them); the
  // newest of them is the Core's last signed head. Broken: its Ed25519 signature
  // does not verify.
  struct SignedAnew {
    std::uint64_t seq = 0;
    bool broken = false;
    friend bool operator==(const SignedAnew&, const SignedAnew&) = default;
  };
  std::vector<SignedAnew> signed_anew;
};

// A connected host, neither contained nor approved, with one network interface.
protocol::HostInfo make_host(std::string_view id, std::string_view hostname, std::string_view address,
                             std::string_view hwid = "");

// `count` record entries of kind Decision, each with a small JSON plaintext.
void add_record_events(CoreState& state, std::size_t count, std::uint64_t first_timestamp_ms = 1'700'000'000'000);

}  // namespace stand_in
