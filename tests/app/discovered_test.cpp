/*
 * Tests how service announcements become Discovered entries, how those are written as JSON, and
 * how they are sorted. service() builds an announcement from an instance name, TXT pairs and
 * addresses; discovered_from_service turns it into an entry or gives nothing when the id is
 * unusable. collect_discovered does the same for a list, and discovered_order is the comparison
 * for sorting.
 */
#include "src/commands/discovered.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "korvend/quic/fingerprint.h"
#include "src/state/core_id.h"

namespace app {
namespace {

// 64 hex digits, with letters among them so that upper() really changes the text. The unusable ids
// below are mostly small edits of it.
const std::string kId = "a1b2c3d4e5f60718293a4b5c6d7e8f90a1b2c3d4e5f60718293a4b5c6d7e8f90";

std::string upper(std::string text) {
  // The parameter is unsigned char because toupper is undefined for negative char values.
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::toupper(c); });
  return text;
}

// value() needs an id that parses. Going through the parsed bytes makes the fingerprint the same
// for upper- and lower-case ids.
std::string fingerprint_of(const std::string& id) { return korvend::key_fingerprint(parse_core_id(id).value()); }

korvend::DiscoveredCore service(std::string name, std::map<std::string, std::string> txt,
                                std::vector<asio::ip::udp::endpoint> addrs = {}) {
  return korvend::DiscoveredCore{std::move(name), std::move(addrs), std::move(txt)};
}

TEST(DiscoveredFromService, UsableAnnouncement) {
  asio::ip::udp::endpoint v4(asio::ip::make_address("192.168.88.20"), 7443);
  asio::ip::udp::endpoint v6(asio::ip::make_address("fe80::1"), 7443);
  // With both addresses announced, the IPv4 one is shown; the unknown TXT key extra is ignored.
  auto core = discovered_from_service(
      service("core-a", {{"id", kId}, {"name", "Lab"}, {"state", "unpaired"}, {"extra", "x"}}, {v4, v6}));
  ASSERT_TRUE(core);
  EXPECT_EQ(core->id, kId);
  EXPECT_EQ(core->fingerprint, fingerprint_of(kId));
  EXPECT_EQ(core->name, "Lab");
  EXPECT_EQ(core->state, "unpaired");
  EXPECT_EQ(core->address, "192.168.88.20:7443");
  EXPECT_EQ(discovered_to_json(*core), "{\"id\":\"" + kId + "\",\"fingerprint\":\"" + fingerprint_of(kId) +
                                           "\",\"name\":\"Lab\",\"state\":\"unpaired\",\"address\":\"192.168.88.20:7443\"}");
}

TEST(DiscoveredFromService, FallbacksAndKeptText) {
  // Upper-case id kept as advertised, same fingerprint; empty name gives the
  // instance name; empty state stays empty; no address gives an empty one.
  auto core = discovered_from_service(service("core-b", {{"id", upper(kId)}, {"name", ""}, {"state", ""}}));
  ASSERT_TRUE(core);
  EXPECT_EQ(core->id, upper(kId));
  EXPECT_EQ(core->fingerprint, fingerprint_of(kId));
  EXPECT_EQ(core->name, "core-b");
  EXPECT_EQ(core->state, "");
  EXPECT_EQ(core->address, "");

  // An IPv6 address is used when it is the only one, in brackets so that its colons stay apart
  // from the port's.
  auto bare = discovered_from_service(service("core-c", {{"id", kId}}, {asio::ip::udp::endpoint(asio::ip::make_address("fe80::1"), 9)}));
  ASSERT_TRUE(bare);
  EXPECT_EQ(bare->name, "core-c");
  EXPECT_EQ(bare->state, "");
  EXPECT_EQ(bare->address, "[fe80::1]:9");
}

TEST(DiscoveredFromService, UnusableIdsAreLeftOut) {
  // TXT keys are matched by case, so ID does not count as id. The edited ids have 63 and 66
  // digits, then 64 characters with a non-hex g, then a leading space.
  const std::vector<std::map<std::string, std::string>> txts = {
      {},
      {{"name", "no id"}},
      {{"ID", kId}},
      {{"id", kId.substr(1)}},
      {{"id", kId + "00"}},
      {{"id", kId.substr(0, 63) + "g"}},
      {{"id", " " + kId}},
      {{"id", ""}},
  };
  for (const auto& txt : txts) EXPECT_FALSE(discovered_from_service(service("x", txt))) << testing::PrintToString(txt);
}

// Two services may announce one id and both stay; only the entry whose id does not parse is
// dropped.
TEST(CollectDiscovered, KeepsInputOrderAndDuplicateIds) {
  std::vector<korvend::DiscoveredCore> services;
  services.push_back(service("one", {{"id", kId}}));
  services.push_back(service("bad", {{"id", "zz"}}));
  services.push_back(service("two", {{"id", kId}}));
  std::vector<Discovered> cores = collect_discovered(std::move(services));
  ASSERT_EQ(cores.size(), 2u);
  EXPECT_EQ(cores[0].name, "one");
  EXPECT_EQ(cores[1].name, "two");
  EXPECT_EQ(discovered_list_to_json({}), "[]");
  EXPECT_EQ(discovered_list_to_json(cores), "[" + discovered_to_json(cores[0]) + "," + discovered_to_json(cores[1]) + "]");
}

TEST(DiscoveredOrder, StatesDescendingThenNamesAscendingByBytes) {
  struct Entry {
    std::string state, name, tag;
  };
  const std::vector<Entry> input = {
      {"active", "b", "1"},   {"unpaired", "z", "2"}, {"", "a", "3"},       {"unpaired", "a", "4"},
      {"unpaired", "Z", "5"}, {"active", "b", "6"},   {"unpaired", "\xc3\xa9", "7"}, {"activ", "a", "8"},
  };
  std::vector<Discovered> cores;
  // The tag travels in the id field, which the expected order does not depend on, so the joined
  // ids spell out the sorted order.
  for (const Entry& e : input) cores.push_back(Discovered{e.tag, "", e.name, e.state, ""});
  // Entries 1 and 6 compare equal, so only a stable sort gives them a fixed order.
  std::stable_sort(cores.begin(), cores.end(), discovered_order);
  std::string order;
  for (const Discovered& c : cores) order += c.id;
  // Z < a < z < é by byte value; "active" > "activ" > ""; equal entries 1 and 6 keep their order.
  EXPECT_EQ(order, "54271683");
}

}  // namespace
}  // namespace app
