#include "protocol/bytes.h"

#include <gtest/gtest.h>

namespace protocol {
namespace {

TEST(Hex, WritesLowercaseTwoDigitsPerByte) {
  EXPECT_EQ(to_hex(Bytes{}), "");
  EXPECT_EQ(to_hex(Bytes{0x00, 0x0a, 0xff, 0x3c}), "000aff3c");
}

}  // namespace
}  // namespace protocol
