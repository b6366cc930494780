// The ways the stand-in Core lies or fails on demand. All off by default; tests set
// them through stand_in::Core::with_state() and may change them between requests.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>

#include "protocol/bytes.h"

namespace stand_in {

struct CoreState;

// What the Core does with one request op instead of answering it as it should.
struct OpFault {
  std::optional<std::string> error;  // answer {"op":"error","message":...}
  std::optional<std::string> reply;  // answer this JSON text (another kind, garbage, ...)
  // Hold the answer this long first; past the client's time limit the request goes
  // unanswered as far as the client can tell. The hold runs on the server's thread,
  // so every other request waits behind it (for a delay of all replies without
  // that, use QuicServer's Behaviour). It ends early once Core::stop_waiting()
  // is called, as LoopbackCore does before it stops.
  std::chrono::milliseconds delay{0};
};

struct CoreKnobs {
  // Pairing.
  std::optional<std::string> confirmation_code;  // sent instead of the derived code
  std::optional<protocol::Bytes> offered_ed25519;    // offered instead of the real head keys
  std::optional<protocol::Bytes> offered_ml_dsa_65;
  std::optional<std::string> nonce_hex;  // sent as the offer's nonce text

  // Configuration: the name the configured reply confirms instead of the one sent.
  std::optional<std::string> configured_name;

  // Heads, by position in the list sent (0 = first).
  std::set<std::size_t> bad_ed25519_heads;  // Ed25519 signature broken
  std::set<std::size_t> bad_ml_dsa_heads;   // ML-DSA-65 signature broken

  // The record reply.
  std::optional<std::uint64_t> record_drop_seq;  // that event is left out: a gap
  bool record_altered = false;  // the first event sent carries another time stamp than the heads cover
  // Called under the Core's lock with the range of each open_record order whose
  // signature holds: a reply text to send instead of the record; none sends it.
  std::function<std::optional<std::string>(std::uint64_t from_seq, std::uint64_t to_seq)> on_record;

  // Called under the Core's lock as each status request arrives, before it is answered:
  // a dashboard poll begins with one, so this changes the Core once per poll.
  std::function<void(CoreState&)> on_status;

  // By request op ("hosts", "status", ...).
  std::map<std::string, OpFault, std::less<>> faults;
};

}  // namespace stand_in
