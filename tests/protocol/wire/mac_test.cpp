/*
 * Checks that MAC address text becomes six bytes and that six bytes become text. Parsing takes six
 * two-digit hex groups in either case, parted by colons or hyphens, even mixed, and drops white
 * space only around the text. The two output forms differ: format_mac writes padded hex, while the
 * debug text lists decimal bytes.
 */
#include "protocol/wire/mac.h"

#include <gtest/gtest.h>

namespace protocol {
namespace {

TEST(Mac, Parses) {
  struct Case {
    std::string_view text;
    std::optional<Mac> mac;
  };
  const Mac abc = {{0xaa, 0xbb, 0xcc, 0xdd, 0xee, 0xff}};
  const Case cases[] = {
      {" AA-bb:CC-dd:ee:FF ", abc},
      {"aa:bb:cc:dd:ee:ff", abc},
      // Unicode white space (no-break space, ideographic space) around the text.
      {"\xc2\xa0\t aa-bb-cc-dd-ee-ff\xe3\x80\x80\n", abc},
      {"aa:bb:cc:dd:ee:ff:", std::nullopt},
      {"aa:bb:cc:dd:ee", std::nullopt},
      {"a:bb:cc:dd:ee:ff", std::nullopt},
      {"aaa:bb:cc:dd:ee:ff", std::nullopt},
      {"aabb.ccdd.eeff", std::nullopt},
      {"aa:bb:cc:dd:ee:fg", std::nullopt},
      {"aa:bb:cc:dd:ee:ff:00", std::nullopt},
      {"aa:bb:cc:dd:ee:\xc3\xa9", std::nullopt},
      {"aa:bb: cc:dd:ee:ff", std::nullopt},
      {"", std::nullopt},
      {"   ", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_mac(c.text), c.mac) << c.text;
}

TEST(Mac, FormatsLowercaseZeroPadded) {
  // The first byte, 0x0a, shows the padding: it must print as 0a.
  EXPECT_EQ(format_mac(Mac{{0x0a, 0x1b, 0x2c, 0x3d, 0x4e, 0x5f}}), "0a:1b:2c:3d:4e:5f");
  EXPECT_EQ(format_mac(Mac{}), "00:00:00:00:00:00");
}

TEST(Mac, DebugText) {
  std::string out;
  append_debug(out, Mac{{0xaa, 0xbb, 0xcc, 0xdd, 0xee, 0xff}});
  EXPECT_EQ(out, "Mac([170, 187, 204, 221, 238, 255])");
}

}  // namespace
}  // namespace protocol
