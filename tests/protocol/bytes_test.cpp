/*
 * Checks hex writing and reading in both directions, including the exact failure texts. Those
 * texts are compared character for character, so rewording a message in from_hex breaks the last
 * test.
 */
#include "protocol/bytes.h"
#include "result_matchers.h"

#include <gtest/gtest.h>

namespace protocol {
namespace {

TEST(Hex, WritesLowercaseTwoDigitsPerByte) {
  EXPECT_EQ(to_hex(Bytes{}), "");
  EXPECT_EQ(to_hex(Bytes{0x00, 0x0a, 0xff, 0x3c}), "000aff3c");
}

TEST(Hex, ReadsEitherCase) {
  EXPECT_THAT(from_hex("ABcd"), Succeeds(Bytes{0xab, 0xcd}));
  EXPECT_THAT(from_hex(""), Succeeds(Bytes{}));
  EXPECT_THAT(from_hex("00ff10"), Succeeds(Bytes{0x00, 0xff, 0x10}));
}

TEST(Hex, FailureTexts) {
  struct Case {
    std::string_view text;
    std::string_view failure;
  };
  // The NUL case states its length because a view of the bare literal would be empty and decode
  // without failure. In the last case byte c3 is named as U+00C3, which is c3 83 in UTF-8.
  const Case cases[] = {
      {"abc", "Odd number of digits"},
      {"0g", "Invalid character 'g' at position 1"},
      {"g0", "Invalid character 'g' at position 0"},
      // The length is tested before any character.
      {"zzz", "Odd number of digits"},
      {"0x12", "Invalid character 'x' at position 1"},
      {"12 3", "Invalid character ' ' at position 2"},
      {"ab'0", "Invalid character '\\'' at position 2"},
      {"a\n", "Invalid character '\\n' at position 1"},
      {std::string_view("\0a", 2), "Invalid character '\\0' at position 0"},
      // A non-ASCII byte is named as the character of its value.
      {"\xc3\xa9", "Invalid character '\xc3\x83' at position 0"},
  };
  for (const Case& c : cases) {
    Result<Bytes> r = from_hex(c.text);
    // Stops here on an unexpected success, before error() is read.
    ASSERT_FALSE(r.ok()) << c.text;
    EXPECT_EQ(r.error(), c.failure) << c.text;
  }
}

}  // namespace
}  // namespace protocol
