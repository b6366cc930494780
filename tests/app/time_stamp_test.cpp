/*
 * Checks that a clock reading becomes whole milliseconds since 1970, first from fixed time points
 * and then through the clock an App carries.
 */
#include "src/commands/time_stamp.h"

#include <gtest/gtest.h>

namespace app {
namespace {

using std::chrono::nanoseconds;
using std::chrono::system_clock;

TEST(TimeStamp, WholeMillisecondsSince1970AndNoneBefore) {
  struct Case {
    std::int64_t ns_since_1970;
    std::optional<std::uint64_t> ms;
  };
  // A part of a millisecond is cut off, not rounded: 1'999'999 ns gives 1. One nanosecond before
  // 1970 already gives no value.
  const Case cases[] = {
      {0, 0u},
      {999'999, 0u},
      {1'999'999, 1u},
      {1'700'000'000'123'999'999, 1'700'000'000'123u},
      {-1, std::nullopt},
      {-86'400'000'000'000, std::nullopt},
  };
  for (const Case& c : cases) {
    system_clock::time_point t{std::chrono::duration_cast<system_clock::duration>(nanoseconds(c.ns_since_1970))};
    EXPECT_EQ(unix_time_ms(t), c.ms) << c.ns_since_1970;
  }
}

TEST(TimeStamp, ReadsTheAppClock) {
  App app;
  app.clock = [] { return system_clock::time_point{} + std::chrono::milliseconds(42); };
  EXPECT_EQ(time_stamp_ms(app), 42u);
  app.clock = [] { return system_clock::time_point{} - std::chrono::seconds(1); };
  EXPECT_EQ(time_stamp_ms(app), std::nullopt);
  // An App left with its own clock must read past a moment in November 2023.
  EXPECT_GT(*time_stamp_ms(App{}), 1'700'000'000'000u);
}

}  // namespace
}  // namespace app
