// A large record for the benchmarks that open one: judged tool calls of some 200
// bytes of JSON each, as the Core seals them, on the stand-in Core.
#pragma once

#include <cstddef>
#include <string>
#include <utility>

#include "stand_in/core_state.h"

namespace bench {

inline constexpr std::size_t kLargeRecordEvents = 14'000;

// The n-th judged tool call.
inline std::string decision_text(std::size_t n) {
  const char* tools[] = {"Bash", "Write", "Read", "Edit", "WebFetch"};
  const char* verdicts[] = {"allow", "allow", "deny", "ask"};
  std::string verdict = verdicts[n % 4];
  std::string reason = verdict == "allow" ? "" : R"(,"reason":"matches rule secrets.read")";
  return R"({"call":{"session":"ses-)" + std::to_string(n / 100) + R"(","tool":")" + tools[n % 5] +
         R"(","args":{"command":"ls -la src/part)" + std::to_string(n) + R"("},"cwd":"/home/dev/app","host":"10.0.0.)" +
         std::to_string(n % 50) + R"(","call_id":"c-)" + std::to_string(n) + R"("},"decision":{"decision":")" + verdict +
         "\"" + reason + R"(},"findings":[],"contain":false})";
}

// `events` judged calls (one record-opened entry in 25), of which only the newest
// heads are signed for real: the others are never checked.
inline void fill_large_record(stand_in::CoreState& s, std::size_t events = kLargeRecordEvents) {
  for (std::size_t n = 0; n < events; ++n) {
    stand_in::RecordEntry entry;
    entry.timestamp_ms = 1'700'000'000'000 + n * 1'000;
    entry.kind = n % 25 == 0 ? 6 : 4;
    entry.plaintext = decision_text(n);
    s.record.push_back(std::move(entry));
  }
  s.heads_signed_from = events - 10;
  s.status_from_state = true;
}

}  // namespace bench
