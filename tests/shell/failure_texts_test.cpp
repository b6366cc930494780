// The page turns the failure texts it knows into its own words: the program's list of
// them and the page's table must agree both ways.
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

bool finds(std::string_view needle, std::string_view text) { return lower(text).find(lower(needle)) != std::string::npos; }

TEST(FailureTexts, ThePageKnowsExactlyTheTextsListedForIt) {
  const std::vector<std::string> known = known_errors_of_the_page();
  ASSERT_GE(known.size(), 9u) << "the page's table was not found in i18n.js";
  // The page finds a known text anywhere in a failure, in any case.
  for (const std::string& needle : known) {
    const bool listed = std::any_of(std::begin(kTextsThePageKnows), std::end(kTextsThePageKnows),
                                    [&](std::string_view text) { return finds(needle, text); });
    EXPECT_TRUE(listed) << "the page knows a text the program does not list for it: " << needle;
  }
  for (std::string_view text : kTextsThePageKnows) {
    const bool found = std::any_of(known.begin(), known.end(), [&](const std::string& n) { return finds(n, text); });
    EXPECT_TRUE(found) << "the page does not know: " << text;
  }
}

}  // namespace
}  // namespace app
