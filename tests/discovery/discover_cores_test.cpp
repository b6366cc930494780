/*
 * Checks the steps between a resolved service and the list a browse returns, without any network:
 * trimming the instance name, ordering the addresses, reading the TXT entries, and keeping the
 * list within its limits. The services and Cores are built by hand.
 */
#include "korvend/discovery/discover_cores.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace korvend {
namespace {

// Trimming repeats until neither the service type nor a dot is left at the end, so a doubled type
// goes too. Dots inside the name stay. The type is compared with its case: "_ZELK-core" is kept
// and only the final dot goes.
TEST(CoreInstanceName, DropsEveryTrailingServiceTypeAndDot) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"core-a._zelk-core._udp.local.", "core-a"},
      {"core-a.._zelk-core._udp.local.", "core-a"},
      {"core-a._zelk-core._udp.local._zelk-core._udp.local.", "core-a"},
      {"Core A.1._zelk-core._udp.local.", "Core A.1"},
      {"core-a", "core-a"},
      {"core-a...", "core-a"},
      {"._zelk-core._udp.local.", ""},
      {"core-a._ZELK-core._udp.local.", "core-a._ZELK-core._udp.local"},
  };
  for (const auto& [full, name] : cases) EXPECT_EQ(core_instance_name(full), name) << full;
}

ResolvedService service(std::vector<std::string> ips, std::uint16_t port) {
  ResolvedService s;
  s.port = port;
  for (const std::string& ip : ips) s.addresses.push_back(asio::ip::make_address(ip));
  return s;
}

std::vector<std::string> texts(const std::vector<asio::ip::udp::endpoint>& addrs) {
  std::vector<std::string> out;
  for (const auto& a : addrs) {
    std::string t = a.address().is_v6() ? "[" + a.address().to_string() + "]" : a.address().to_string();
    out.push_back(t + ":" + std::to_string(a.port()));
  }
  return out;
}

TEST(ServiceSocketAddrs, PutsIpv4FirstAndKeepsTheSetOrder) {
  EXPECT_EQ(texts(service_socket_addrs(service({"fe80::1", "192.168.1.20", "10.0.0.5"}, 7443))),
            (std::vector<std::string>{"192.168.1.20:7443", "10.0.0.5:7443", "[fe80::1]:7443"}));
  // Within a family the given order holds, and the repeated ::1 is not merged.
  EXPECT_EQ(texts(service_socket_addrs(service({"::1", "2001:db8::2", "127.0.0.1", "::1", "10.0.0.1"}, 1))),
            (std::vector<std::string>{"127.0.0.1:1", "10.0.0.1:1", "[::1]:1", "[2001:db8::2]:1", "[::1]:1"}));
  // The address carries scope 1, which the endpoint must not keep.
  auto scoped = asio::ip::make_address_v6("fe80::1%1");
  auto v6 = service_socket_addrs(ResolvedService{"", 9, {scoped}, {}});
  ASSERT_EQ(v6.size(), 1u);
  EXPECT_EQ(v6[0].address().to_v6().scope_id(), 0u);
  EXPECT_TRUE(service_socket_addrs(service({}, 1)).empty());
}

TEST(TxtToMap, EmptyForMissingOrNonUtf8ValuesAndLaterKeyWins) {
  ResolvedService s;
  // The byte c3 opens a two-byte character but 28 cannot continue it, so "bad" keeps its key with
  // an empty value, while c3 a9 is valid and stays.
  s.txt = {{"id", "abc"}, {"flag", std::nullopt}, {"bad", std::string("\xc3\x28")},
           {"name", "Kern \xc3\xa9"}, {"id", "def"}, {"empty", ""}};
  const std::map<std::string, std::string> want = {
      {"id", "def"}, {"flag", ""}, {"bad", ""}, {"name", "Kern \xc3\xa9"}, {"empty", ""}};
  EXPECT_EQ(txt_to_map(s), want);
}

std::string fake_id(std::size_t i) {
  std::string n = std::to_string(i);
  return std::string(64 - n.size(), 'f') + n;
}

DiscoveredCore announcing(std::map<std::string, std::string> txt) { return DiscoveredCore{"", {}, std::move(txt)}; }

// Overfills the places for Cores with an id and those without by ten each, then adds two with the
// wanted id. Both must still fit, since the wanted id does not compete for the other places.
TEST(CoreList, KeepsPlacesByIdAndOwnOnesForTheWantedId) {
  const std::string wanted(64, 'a');
  CoreList list(wanted);
  // Added before the crowd and expected to survive it: a full list turns away newcomers rather
  // than dropping earlier entries.
  list.add("first-without", announcing({{"name", "x"}}));
  for (std::size_t i = 0; i < kMaxCoresWithId + 10; ++i) {
    list.add("id-" + std::to_string(i), announcing({{"id", fake_id(i)}}));
  }
  for (std::size_t i = 0; i < kMaxCoresWithoutId + 10; ++i) {
    // A malformed id counts as having none, so these compete with "first-without".
    list.add("none-" + std::to_string(i), announcing({{"id", "not-an-id"}}));
  }
  list.add("real", announcing({{"id", wanted}}));
  list.add("impostor", announcing({{"id", wanted}}));

  std::size_t with_id = 0, without_id = 0, wanted_id = 0;
  bool first_kept = false;
  for (const DiscoveredCore& core : std::move(list).take()) {
    auto id = core.txt.find("id");
    if (id == core.txt.end()) first_kept = true;
    // The missing id is tested first, because id->second may only be read when the key was found.
    if (id == core.txt.end() || !is_core_id_text(id->second)) ++without_id;
    else if (id->second == wanted) ++wanted_id;
    else ++with_id;
  }
  EXPECT_EQ(with_id, kMaxCoresWithId);
  EXPECT_EQ(without_id, kMaxCoresWithoutId);
  EXPECT_TRUE(first_kept);
  EXPECT_EQ(wanted_id, 2u);
}

// The list goes by the raw name, not the shown one. All three adds show the same text, yet ff and
// fe remain two Cores. The third add repeats the raw name of the first, so id 3 takes the place of
// id 1.
TEST(CoreList, ALaterResolutionReplacesTheEarlierAndBadBytesKeepNamesApart) {
  CoreList list("");
  const std::string shown = "a\xef\xbf\xbd";
  list.add("a\xff", DiscoveredCore{shown, {}, {{"id", fake_id(1)}}});
  list.add("a\xfe", DiscoveredCore{shown, {}, {{"id", fake_id(2)}}});
  list.add("a\xff", DiscoveredCore{shown, {}, {{"id", fake_id(3)}}});
  std::vector<std::string> ids;
  for (const DiscoveredCore& core : std::move(list).take()) ids.push_back(core.txt.at("id"));
  EXPECT_EQ(ids, (std::vector<std::string>{fake_id(2), fake_id(3)}));
}

}  // namespace
}  // namespace korvend
