// The page turns the failure texts it knows into its own words. The page tests check the
// page's table against the list in tests/ui/contract.json; that list must be the program's.
#include "src/failure_texts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "protocol/json/json_reader.h"

namespace app {
namespace {

const char kRegenerate[] = "; write the file again with build/tests/ostrel_command --contract > tests/ui/contract.json";

// The texts the page knows as tests/ui/contract.json lists them, in its order.
std::vector<std::string> texts_in_the_contract() {
  std::ifstream file(std::string(OSTREL_SOURCE_DIR) + "/tests/ui/contract.json");
  std::stringstream text;
  text << file.rdbuf();
  protocol::Result<protocol::Json> contract = protocol::parse_json(text.str());
  if (!contract) return {};
  const protocol::Json* listed = contract->find("texts_the_page_knows");
  std::vector<std::string> texts;
  if (listed && listed->array()) {
    for (const protocol::Json& entry : *listed->array())
      if (const std::string* s = entry.string()) texts.push_back(*s);
  }
  return texts;
}

TEST(FailureTexts, TheContractListsExactlyTheTextsThePageKnows) {
  const std::vector<std::string> listed = texts_in_the_contract();
  ASSERT_FALSE(listed.empty()) << "no texts_the_page_knows read from tests/ui/contract.json" << kRegenerate;
  for (std::string_view text : kTextsThePageKnows)
    EXPECT_NE(std::find(listed.begin(), listed.end(), text), listed.end())
        << "the contract does not list: " << text << kRegenerate;
  for (const std::string& text : listed)
    EXPECT_NE(std::find(std::begin(kTextsThePageKnows), std::end(kTextsThePageKnows), text),
              std::end(kTextsThePageKnows))
        << "the contract lists a text the program does not: " << text << kRegenerate;
}

}  // namespace
}  // namespace app
