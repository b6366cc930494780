// The page turns the failure texts it knows into its own words; each one it knows
// must be a text the program can give it.
#include "src/failure_texts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace app {
namespace {

// The page's table of known texts, in its order.
std::vector<std::string> known_errors_of_the_page() {
  std::ifstream file(std::string(OSTREL_UI_DIR) + "/i18n.js");
  std::stringstream text;
  text << file.rdbuf();
  const std::string source = text.str();
  const std::size_t start = source.find("var KNOWN_ERRORS = [");
  const std::size_t end = source.find("];", start);
  if (start == std::string::npos || end == std::string::npos) return {};
  const std::string table = source.substr(start, end - start);
  std::vector<std::string> known;
  const std::regex entry(R"re(\[\s*"([^"\\]*)"\s*,\s*"err\.[A-Za-z]+"\s*\])re");
  for (std::sregex_iterator it(table.begin(), table.end(), entry), last; it != last; ++it)
    known.push_back((*it)[1].str());
  return known;
}

std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

TEST(FailureTexts, EveryTextThePageKnowsCanBeGiven) {
  const std::string_view given[] = {
      kNotPaired,    kAlreadyPaired, kPairingUnderWay, kMalformedHeadKeys, kBadNonce,
      kCodesDiffer,  kNotOnNetwork,  kBadAddress,      kAddressForm,       kBadCoreId,
      kNoHomeDirectory, kNoName,     kThresholdsRule,  kClockBefore1970,   kNoHeads,
      kBadPayloadHex, kNotForThisPage, kMalformedCall, kCallTooLarge,
      // The Core's own refusal, which the commands pass on as it comes.
      "only the paired ostrel may read this Core",
  };
  const std::vector<std::string> known = known_errors_of_the_page();
  ASSERT_GE(known.size(), 9u) << "the page's table was not found in i18n.js";
  for (const std::string& text : known) {
    // The page finds a known text anywhere in a failure, in any case.
    const bool can_be_given = std::any_of(std::begin(given), std::end(given), [&](std::string_view g) {
      return lower(g).find(lower(text)) != std::string::npos;
    });
    EXPECT_TRUE(can_be_given) << text;
  }
}

}  // namespace
}  // namespace app
