/*
 * Checks which sender addresses on_local_link accepts for a list of local nets, and which
 * interfaces multicast_interfaces picks from it.
 */
#include "korvend/discovery/local_link.h"

#include <gtest/gtest.h>

namespace korvend {
namespace {

constexpr std::uint32_t ip(std::uint32_t a, std::uint32_t b, std::uint32_t c, std::uint32_t d) {
  return a << 24 | b << 16 | c << 8 | d;
}

TEST(OnLocalLink, AcceptsOwnSubnetsAndLinkLocalOnly) {
  const std::vector<LocalNet> nets = {{2, true, ip(192, 168, 1, 7), ip(255, 255, 255, 0)},
                                      {1, false, ip(127, 0, 0, 1), ip(255, 0, 0, 0)}};
  const std::vector<std::pair<std::uint32_t, bool>> cases = {
      {ip(192, 168, 1, 20), true},  {ip(192, 168, 2, 20), false}, {ip(127, 9, 9, 9), true},
      {ip(169, 254, 3, 4), true},   {ip(8, 8, 8, 8), false},      {ip(10, 0, 0, 5), false},
      {0, true},
  };
  for (const auto& [sender, on_link] : cases) EXPECT_EQ(on_local_link(sender, nets), on_link) << sender;
  EXPECT_FALSE(on_local_link(ip(192, 168, 1, 20), {}));
}

TEST(MulticastInterfaces, EachMulticastInterfaceOnce) {
  // Interface 2 is listed twice and 1 has no multicast, so 2 and 3 remain.
  const std::vector<LocalNet> nets = {{2, true, 1, 0}, {1, false, 2, 0}, {2, true, 3, 0}, {3, true, 4, 0}};
  EXPECT_EQ(multicast_interfaces(nets), (std::vector<int>{2, 3}));
}

}  // namespace
}  // namespace korvend
