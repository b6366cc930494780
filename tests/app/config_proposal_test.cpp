/*
 * Checks how a configuration update is put together before it is signed and sent, with plain
 * values and no Core. A typed name is trimmed and cut, the version and previous hash continue from
 * the configuration the Core reported, and thresholds come from the caller, else from that report,
 * else from defaults. Building an update doesn't reject bad choices; a separate check does,
 * looking at the name before the thresholds. The rule for thresholds is tested both alone and
 * through that check.
 */
#include "src/commands/config_proposal.h"
#include "result_matchers.h"

#include <gtest/gtest.h>

#include <string>

namespace app {
namespace {

using protocol::Severity;

std::string repeat(std::string_view piece, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += piece;
  return out;
}

struct NameCase {
  std::string input;
  std::string sent;
};

// The limit counts characters, not bytes: 50 two-byte letters are cut to 48, which take 96 bytes.
// The last case puts a one-byte letter in front of them, so a cut at a fixed byte could split a
// letter.
TEST(CoreName, TrimsUnicodeWhiteSpaceThenKeeps48Characters) {
  // The two leading spaces are among the 60, so 58 characters remain after the trim, and the cut
  // keeps the 48 that start at index 2.
  const std::string sixty = "  " + repeat("abcdefghij", 5) + "12345678";  // 60 characters
  const NameCase cases[] = {
      {"  lab  ", "lab"},
      {"\t\n\v\f\r lab\xc2\x85\xc2\xa0", "lab"},                     // ASCII, U+0085, U+00A0
      {"\xe1\x9a\x80\xe2\x80\x80lab\xe2\x80\x8a\xe2\x80\xa8", "lab"},  // U+1680, U+2000, U+200A, U+2028
      {"\xe2\x80\xa9\xe2\x80\xaflab\xe2\x81\x9f\xe3\x80\x80", "lab"},  // U+2029, U+202F, U+205F, U+3000
      {"\xe2\x80\x8blab", "\xe2\x80\x8blab"},                          // U+200B is no white space
      {" \xe3\x80\x80\t ", ""},
      {"", ""},
      {sixty, sixty.substr(2, 48)},
      {repeat("\xc3\xa9", 50), repeat("\xc3\xa9", 48)},          // two bytes each: 96 bytes kept
      {repeat("\xe6\x97\xa5", 48), repeat("\xe6\x97\xa5", 48)},  // three bytes each, exactly 48
      {repeat("\xf0\x9f\x94\x92", 49), repeat("\xf0\x9f\x94\x92", 48)},
      {repeat("a", 47) + " b", repeat("a", 47) + " "},  // cut after the trim, not trimmed again
      {"a" + repeat("\xc3\xa9", 50) + "  ", "a" + repeat("\xc3\xa9", 47)},
  };
  for (const NameCase& c : cases) EXPECT_EQ(core_name_from_input(c.input), c.sent) << c.input;
}

TEST(ThresholdsRule, AskingStartsAtHighAtTheLatestAndNotAboveDenying) {
  EXPECT_EQ(kThresholdsRule,
            "a high finding must at least ask, and asking cannot start above denying");
  EXPECT_EQ(kThresholdsRule.size(), 71u);
  struct Case {
    Severity ask_from, deny_from;
    bool allowed;
  };
  // Each half of the rule has a case that breaks it alone: critical with critical only starts
  // asking too late, and high with medium only asks above denying. Equal levels are allowed up to
  // high.
  const Case cases[] = {
      {Severity::high, Severity::medium, false},   {Severity::critical, Severity::critical, false},
      {Severity::critical, Severity::high, false}, {Severity::medium, Severity::low, false},
      {Severity::low, Severity::critical, true},   {Severity::high, Severity::high, true},
      {Severity::medium, Severity::high, true},    {Severity::low, Severity::low, true},
  };
  for (const Case& c : cases) {
    protocol::Thresholds t{c.ask_from, c.deny_from};
    EXPECT_EQ(thresholds_follow_rule(t), c.allowed) << protocol::to_json_text(t);
  }
}

protocol::FirewallConfig mikrotik() {
  protocol::FirewallConfig f;
  f.kind = protocol::FirewallKind::mikrotik;
  f.url = "https://192.168.88.1";
  f.user = "zelk";
  f.password = "s3cret";
  f.list = "zelk-contained";
  return f;
}

// The version, signer and thresholds differ from what an update has without a report, so a test
// can tell an inherited value from a default.
protocol::ConfigSummary reported() {
  protocol::ConfigSummary s;
  s.name = "old name";
  s.firewall = "mikrotik";
  s.version = 41;
  s.hash = "ABCDEF0123";
  s.enterprise = true;
  s.enterprise_signer = "04aa55";
  s.thresholds = {Severity::low, Severity::critical};
  return s;
}

TEST(NextConfigUpdate, WithoutAConfigurationStartsAtVersionOne) {
  protocol::ConfigUpdate u = next_config_update("  lab ", mikrotik(), std::nullopt, std::nullopt);
  EXPECT_EQ(u.name, "lab");
  EXPECT_EQ(u.firewall, mikrotik());
  EXPECT_EQ(u.version, 1u);
  EXPECT_EQ(u.prev, "");
  EXPECT_EQ(u.enterprise_signer, std::nullopt);
  // With neither given nor reported thresholds, asking starts at medium and denying at high.
  EXPECT_EQ(u.thresholds, (protocol::Thresholds{Severity::medium, Severity::high}));
}

TEST(NextConfigUpdate, BuildsOnTheReportedConfiguration) {
  protocol::ConfigUpdate u = next_config_update("lab", mikrotik(), std::nullopt, reported());
  EXPECT_EQ(u.name, "lab");  // the Core's name is not used
  // One above the reported 41. The reported hash becomes prev with its letters in the same case.
  EXPECT_EQ(u.version, 42u);
  EXPECT_EQ(u.prev, "ABCDEF0123");
  EXPECT_EQ(u.enterprise_signer, "04aa55");
  EXPECT_EQ(u.thresholds, (protocol::Thresholds{Severity::low, Severity::critical}));

  protocol::Thresholds given{Severity::high, Severity::high};
  // Given thresholds win over reported ones, and in the next line over the defaults.
  EXPECT_EQ(next_config_update("lab", mikrotik(), given, reported()).thresholds, given);
  EXPECT_EQ(next_config_update("lab", mikrotik(), given, std::nullopt).thresholds, given);
}

TEST(CheckConfigUpdate, NameFirstThenThresholds) {
  // This update breaks both rules, since the name is empty once trimmed and critical lies above
  // low. The first failure must therefore be about the name, and the one about thresholds shows
  // only after the name is set.
  protocol::ConfigUpdate u = next_config_update(" \t ", mikrotik(), protocol::Thresholds{Severity::critical, Severity::low},
                                                std::nullopt);
  EXPECT_THAT(check_config_update(u), FailsWith("give the Core a name"));
  u.name = "lab";
  EXPECT_THAT(check_config_update(u), FailsWith(kThresholdsRule));
  u.thresholds = {Severity::high, Severity::high};
  EXPECT_TRUE(check_config_update(u).ok());
}

}  // namespace
}  // namespace app
