// The committed contract that the page tests read is the one the program states.
#include "src/commands/contract.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "protocol/json/json_reader.h"

namespace app {
namespace {

std::string committed_contract() {
  std::ifstream file(std::string(OSTREL_SOURCE_DIR) + "/tests/ui/contract.json");
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

// The first line where the two texts differ, numbered from 1, with both versions.
std::string first_difference(const std::string& committed, const std::string& stated) {
  std::istringstream a(committed), b(stated);
  std::string left, right;
  for (int line = 1;; ++line) {
    // Both texts are read on every pass, so the one that ends first is noticed on the line where
    // the other still goes on.
    const bool more_a = static_cast<bool>(std::getline(a, left));
    const bool more_b = static_cast<bool>(std::getline(b, right));
    if (!more_a && !more_b) return "none";
    // The end flags are tested before the strings, because a failed getline at the end can leave
    // the previous line in its string.
    if (!more_a || !more_b || left != right) {
      return "line " + std::to_string(line) + ": the file has\n  " + (more_a ? left : "(its end)") +
             "\nthe program states\n  " + (more_b ? right : "(its end)");
    }
  }
}

TEST(Contract, TheCommittedFileIsTheOneTheProgramStates) {
  const std::string stated = contract_json();
  // Stops at a contract that isn't valid JSON, before any comparison could suggest writing it to
  // the file.
  ASSERT_TRUE(protocol::parse_json(stated)) << stated;
  const std::string committed = committed_contract();
  // Comparing inside EXPECT_TRUE keeps both full texts out of the failure message, which shows
  // just the first differing line.
  EXPECT_TRUE(committed == stated) << "tests/ui/contract.json is not what the program states; "
                                      "write it again with\n  build/tests/ostrel_command --contract > "
                                      "tests/ui/contract.json\nfirst difference at "
                                   << first_difference(committed, stated);
}

}  // namespace
}  // namespace app
