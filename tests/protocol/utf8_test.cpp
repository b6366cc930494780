#include "protocol/utf8.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace protocol {
namespace {

const std::string kReplacement = "\xef\xbf\xbd";

struct Case {
  std::string bytes;
  std::string replaced;  // what valid_utf8 makes of them
};

// Ill-formed bytes: each maximal part that could have begun a sequence becomes
// one U+FFFD.
const std::vector<Case> kIllFormed = {
    {"\xff", kReplacement},
    {"a\x80z", "a" + kReplacement + "z"},
    {"\xc0\xaf", kReplacement + kReplacement},              // overlong lead
    {"\xe0\x80\xaf", kReplacement + kReplacement + kReplacement},  // overlong second byte
    {"\xed\xa0\x80", kReplacement + kReplacement + kReplacement},  // surrogate
    {"\xf4\x90\x80\x80", kReplacement + kReplacement + kReplacement + kReplacement},  // past U+10FFFF
    {"\xe2\x82", kReplacement},                            // cut off at the end
    {"\xe2\x82z", kReplacement + "z"},                     // cut off before a character
    {"\xf0\x9f\x98", kReplacement},
    {"\xf0\x9f\x98\xc3\xa9", kReplacement + "\xc3\xa9"},
    {"Core \xfe\xfe", "Core " + kReplacement + kReplacement},
};

TEST(Utf8, WholeTextsAreCheckedAndIllFormedPartsReplaced) {
  for (const Case& c : kIllFormed) {
    EXPECT_FALSE(is_valid_utf8(c.bytes)) << testing::PrintToString(c.bytes);
    EXPECT_EQ(valid_utf8(c.bytes), c.replaced) << testing::PrintToString(c.bytes);
    EXPECT_TRUE(is_valid_utf8(valid_utf8(c.bytes)));
  }
  const std::vector<std::string> well_formed = {"", "plain", "Kern \xc3\xa9", "\xe2\x82\xac", "\xf0\x9f\x98\x80",
                                                "\xf4\x8f\xbf\xbf", std::string("nul\0inside", 10)};
  for (const std::string& good : well_formed) {
    EXPECT_TRUE(is_valid_utf8(good)) << testing::PrintToString(good);
    EXPECT_EQ(valid_utf8(good), good);
  }
}

TEST(Utf8, SequenceLengthOfEachForm) {
  EXPECT_EQ(utf8_sequence_length("a", 0), 1u);
  EXPECT_EQ(utf8_sequence_length("\xc3\xa9", 0), 2u);
  EXPECT_EQ(utf8_sequence_length("\xe2\x82\xac", 0), 3u);
  EXPECT_EQ(utf8_sequence_length("\xf0\x9f\x98\x80", 0), 4u);
  EXPECT_EQ(utf8_sequence_length("\xf0\x9f\x98", 0), 0u);
  EXPECT_EQ(utf8_sequence_length("a", 1), 0u);
}

}  // namespace
}  // namespace protocol
