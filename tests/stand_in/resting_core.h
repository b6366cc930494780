// The Core the window-at-rest benchmarks poll: 1,000 events, 50 machines and 60
// signed heads, all of a fixed day.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "protocol/json/json.h"
#include "stand_in/core_state.h"

namespace stand_in::resting {

constexpr int kEvents = 1000, kMachines = 50, kHeads = 60;
constexpr std::uint64_t kNow = 1'765'000'000'000;

// Event `seq` of the Core, stamped `timestamp_ms`.
inline protocol::Json event_summary(std::uint64_t seq, std::uint64_t timestamp_ms) {
  const std::string host = "10.0.1." + std::to_string(seq % kMachines);
  const char* decision = seq % 10 == 0 ? "deny" : seq % 7 == 0 ? "ask" : "allow";
  return protocol::JsonObject{{"seq", seq},
                              {"timestamp_ms", timestamp_ms},
                              {"kind", "decision"},
                              {"session", "s" + std::to_string(seq % 13)},
                              {"tool", seq % 3 == 0 ? "curl" : "bash"},
                              {"decision", decision},
                              {"rule", "rule." + std::to_string(seq % 17)},
                              {"severity", seq % 10 == 0 ? "high" : "low"},
                              {"reason", "judged by the stand-in"},
                              {"host", host}};
}

// Event `seq` of the fixed day: a minute after the one before.
inline protocol::Json event_summary(std::uint64_t seq) { return event_summary(seq, kNow - 86'400'000 + seq * 60'000); }

inline void fill(CoreState& s) {
  s.status_from_state = true;
  for (int i = 0; i < kEvents; ++i) s.events.push_back(event_summary(i));
  for (int i = 0; i < kMachines; ++i) {
    char id[65];
    std::snprintf(id, sizeof id, "%064x", i + 1);
    s.hosts.push_back(make_host(id, "machine-" + std::to_string(i), "10.0.1." + std::to_string(i)));
    s.hosts.back().last_seen_ms = kNow;
  }
  add_record_events(s, kHeads, kNow - 3'600'000);
}

}  // namespace stand_in::resting
