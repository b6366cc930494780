/*
 * Turns a clock reading into unsigned milliseconds, taken from the app's clock or, when that is
 * unset, from the system clock.
 */
#include "src/commands/time_stamp.h"

namespace app {

std::optional<std::uint64_t> unix_time_ms(std::chrono::system_clock::time_point t) {
  const auto since = t.time_since_epoch();
  // Tested before the cast to milliseconds, which would round 0.4 ms before 1970 to 0.
  if (since < std::chrono::system_clock::duration::zero()) return std::nullopt;
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(since).count());
}

std::optional<std::uint64_t> time_stamp_ms(const App& app) {
  return unix_time_ms(app.clock ? app.clock() : std::chrono::system_clock::now());
}

}  // namespace app
