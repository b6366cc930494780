/*
 * Checks how a ServiceCache turns DNS records into resolved services, with no network involved.
 * The helpers build records and responses; the cache tests feed them to absorb and look at the
 * services it reports as new or changed, or at the questions due_questions wants sent. The time is
 * passed in with each call, so seconds go by without sleeping. A cache keeps state between calls,
 * so their order matters. The later cache tests fill it to its bounds to see which instances keep
 * a place.
 */
#include "korvend/discovery/service_cache.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace korvend {
namespace {

using namespace std::chrono_literals;
using Clock = ServiceCache::Clock;

const DnsName kType = name_from_text("_zelk-core._udp.local.");

DnsRecord record(DnsName name, std::uint16_t type) {
  DnsRecord r;
  r.name = std::move(name);
  r.type = type;
  return r;
}

// A ttl of 0 turns the pointer into a goodbye, which makes absorb drop the instance instead of
// adding it.
DnsRecord ptr(const std::string& instance, std::uint32_t ttl = 4500) {
  DnsRecord r = record(kType, kTypePtr);
  r.ttl = ttl;
  r.ptr = name_from_text(instance);
  return r;
}

DnsRecord srv(const std::string& instance, const std::string& host, std::uint16_t port) {
  DnsRecord r = record(name_from_text(instance), kTypeSrv);
  r.ttl = 120;
  r.cache_flush = true;
  r.srv.port = port;
  r.srv.target = name_from_text(host);
  return r;
}

DnsRecord txt(const std::string& instance, std::vector<std::string> strings) {
  DnsRecord r = record(name_from_text(instance), kTypeTxt);
  r.ttl = 4500;
  r.txt = std::move(strings);
  return r;
}

DnsRecord addr(const std::string& host, const std::string& ip, bool flush = false) {
  auto a = asio::ip::make_address(ip);
  DnsRecord r = record(name_from_text(host), a.is_v4() ? kTypeA : kTypeAaaa);
  r.ttl = 120;
  r.cache_flush = flush;
  r.address = a;
  return r;
}

DnsMessage response(std::vector<DnsRecord> answers, std::vector<DnsRecord> additionals = {}) {
  DnsMessage m;
  m.response = true;
  m.answers = std::move(answers);
  m.additionals = std::move(additionals);
  return m;
}

bool asks(const std::vector<DnsQuestion>& qs, const std::string& name, std::uint16_t type) {
  for (const DnsQuestion& q : qs) {
    if (q.type == type && same_name(q.name, name_from_text(name))) return true;
  }
  return false;
}

// A service is reported once its pointer, SRV, TXT and an address are known. The pointer comes
// last here, so records ahead of it must not be lost, and the target Core-A.local. has to find
// core-a.local. despite the capitals.
TEST(ServiceCache, ResolvesFromAdditionalRecordsInAnyOrder) {
  ServiceCache cache(kType);
  auto t = Clock::now();
  // Additional records ahead of the pointer that introduces their instance.
  auto found = cache.absorb(
      response({addr("core-a.local.", "fe80::1"), addr("core-a.local.", "192.168.1.20"),
                txt("core-a._zelk-core._udp.local.", {"id=ab", "flag"}),
                srv("core-a._zelk-core._udp.local.", "Core-A.local.", 7443),
                ptr("core-a._zelk-core._udp.local.")}),
      t);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].fullname, "core-a._zelk-core._udp.local.");
  EXPECT_EQ(found[0].port, 7443);
  ASSERT_EQ(found[0].addresses.size(), 2u);
  EXPECT_EQ(found[0].addresses[0].to_string(), "fe80::1");
  EXPECT_EQ(found[0].addresses[1].to_string(), "192.168.1.20");
  EXPECT_EQ(found[0].txt, (std::vector<TxtProperty>{{"id", "ab"}, {"flag", std::nullopt}}));
}

TEST(ServiceCache, AsksForWhatIsMissingUntilResolved) {
  ServiceCache cache(kType);
  auto t = Clock::now();
  // due_questions also notes what it hands out: a question returned at t is held back for a while,
  // so the results here depend on the order of the calls.
  auto qs = cache.due_questions(t);
  EXPECT_TRUE(asks(qs, "_zelk-core._udp.local.", kTypePtr));

  EXPECT_TRUE(cache.absorb(response({ptr("core-b._zelk-core._udp.local.")}), t).empty());
  qs = cache.due_questions(t);
  EXPECT_TRUE(asks(qs, "core-b._zelk-core._udp.local.", kTypeSrv));
  EXPECT_TRUE(asks(qs, "core-b._zelk-core._udp.local.", kTypeTxt));
  EXPECT_TRUE(cache.due_questions(t + 500ms).empty()) << "asked again too soon";

  // The SRV names the host, so what is missing moves from the instance to b.local.: no service is
  // reported yet, and the next questions are for its A and AAAA records.
  EXPECT_TRUE(cache.absorb(response({srv("core-b._zelk-core._udp.local.", "b.local.", 1),
                                     txt("core-b._zelk-core._udp.local.", {"id=1"})}),
                           t + 600ms)
                  .empty());
  qs = cache.due_questions(t + 600ms);
  EXPECT_TRUE(asks(qs, "b.local.", kTypeA));
  EXPECT_TRUE(asks(qs, "b.local.", kTypeAaaa));
  EXPECT_FALSE(asks(qs, "core-b._zelk-core._udp.local.", kTypeSrv));

  auto found = cache.absorb(response({addr("B.LOCAL.", "10.0.0.5")}), t + 700ms);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].addresses[0].to_string(), "10.0.0.5");
  qs = cache.due_questions(t + 2s);
  EXPECT_FALSE(asks(qs, "b.local.", kTypeA)) << "resolved hosts are not asked for";
}

TEST(ServiceCache, BrowsesAgainAfterOneTwoFourSeconds) {
  ServiceCache cache(kType);
  auto t = Clock::now();
  std::vector<int> asked_at;
  // The gaps between browse questions double: 0, then 1000, 3000 (2000 later) and 7000 (4000
  // later). The loop ends at 7500, so the gap after that is not tested.
  for (int ms = 0; ms <= 7500; ms += 250) {
    if (asks(cache.due_questions(t + std::chrono::milliseconds(ms)), "_zelk-core._udp.local.",
             kTypePtr)) {
      asked_at.push_back(ms);
    }
  }
  EXPECT_EQ(asked_at, (std::vector<int>{0, 1000, 3000, 7000}));
}

TEST(ServiceCache, ReportsAgainOnlyWhenTheDataChanges) {
  ServiceCache cache(kType);
  auto t = Clock::now();
  const std::string a = "core-a._zelk-core._udp.local.";
  auto announce = [&](std::vector<std::string> strings, std::uint16_t port) {
    return response({ptr(a)}, {srv(a, "a.local.", port), txt(a, std::move(strings)),
                               addr("a.local.", "10.0.0.1")});
  };
  EXPECT_EQ(cache.absorb(announce({"state=unpaired"}, 7443), t).size(), 1u);
  // The same records again change nothing, so absorb returns no service; otherwise a repeated
  // announcement would look like news to the caller.
  EXPECT_TRUE(cache.absorb(announce({"state=unpaired"}, 7443), t + 1ms).empty());
  auto changed = cache.absorb(announce({"state=active"}, 7445), t + 2ms);
  ASSERT_EQ(changed.size(), 1u);
  EXPECT_EQ(changed[0].port, 7445);
  EXPECT_EQ(changed[0].txt, (std::vector<TxtProperty>{{"state", "active"}}));
}

TEST(ServiceCache, IgnoresRecordsNobodyPointedAtAndForgetsOnGoodbye) {
  ServiceCache cache(kType);
  auto t = Clock::now();
  const std::string a = "core-a._zelk-core._udp.local.";
  DnsRecord other = record(name_from_text("_other._udp.local."), kTypePtr);
  other.ttl = 4500;
  other.ptr = name_from_text("x._other._udp.local.");
  DnsRecord chaos = ptr(a);
  // Class 3 is not the Internet class (1), so this pointer must not introduce the instance
  // although its name and type fit; `other` fails on its name instead.
  chaos.rrclass = 3;
  EXPECT_TRUE(cache.absorb(response({other, chaos, srv(a, "a.local.", 1), txt(a, {"id=1"}),
                                     addr("a.local.", "10.0.0.1")}),
                           t)
                  .empty());

  EXPECT_TRUE(cache.absorb(response({ptr(a, 0)}), t).empty());
  // The goodbye follows the pointer, so by the end of the datagram no instance is left for the
  // SRV, TXT and address to resolve.
  EXPECT_TRUE(cache.absorb(response({ptr(a), ptr(a, 0), srv(a, "a.local.", 1), txt(a, {"id=1"}),
                                     addr("a.local.", "10.0.0.1")}),
                           t)
                  .empty())
      << "a goodbye in the same datagram removes the instance";
}

TEST(ServiceCache, FlushesAddressesOlderThanASecond) {
  ServiceCache cache(kType);
  auto t = Clock::now();
  const std::string a = "core-a._zelk-core._udp.local.";
  auto found = cache.absorb(response({ptr(a), srv(a, "a.local.", 1), txt(a, {}),
                                      addr("a.local.", "10.0.0.1", true),
                                      addr("a.local.", "10.0.0.2", true)}),
                            t);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].addresses.size(), 2u) << "one datagram's records do not flush each other";
  found = cache.absorb(response({addr("a.local.", "10.0.0.3", true)}), t + 2s);
  ASSERT_EQ(found.size(), 1u);
  ASSERT_EQ(found[0].addresses.size(), 1u);
  EXPECT_EQ(found[0].addresses[0].to_string(), "10.0.0.3");
}

TEST(ServiceCache, KeepsBoundedNumbersOfInstancesAndAddresses) {
  ServiceCache cache(kType);
  auto t = Clock::now();
  DnsMessage flood = response({});
  for (int i = 0; i < 200; ++i) flood.answers.push_back(ptr("c" + std::to_string(i) + "._zelk-core._udp.local."));
  (void)cache.absorb(flood, t);
  std::size_t asked = 0;
  // An instance with only a pointer gets one SRV question, so counting those counts the instances
  // kept out of 200.
  for (const DnsQuestion& q : cache.due_questions(t)) asked += q.type == kTypeSrv;
  EXPECT_EQ(asked, kMaxCoresWithoutId);
  EXPECT_TRUE(asks(cache.due_questions(t + 1s), "c199._zelk-core._udp.local.", kTypeSrv))
      << "the newest announcements without an id are the ones kept";

  ServiceCache one(kType);
  const std::string a = "core-a._zelk-core._udp.local.";
  DnsMessage many = response({ptr(a), srv(a, "a.local.", 1), txt(a, {})});
  for (int i = 0; i < 100; ++i) many.answers.push_back(addr("a.local.", "10.1.0." + std::to_string(i)));
  auto found = one.absorb(many, t);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].addresses.size(), kMaxAddressesPerHost);
}

// Makes a distinct id of 64 hexadecimal digits for i: fake_id(12) is 62 times f and then 12.
// Starting with f, it cannot equal kRealId, which is all a.
std::string fake_id(int i) {
  std::string n = std::to_string(i);
  return std::string(64 - n.size(), 'f') + n;
}

// One announcement of `label` with its SRV, TXT and address in one response.
DnsMessage announcement(const std::string& label, std::vector<std::string> txt_strings) {
  const std::string instance = label + "._zelk-core._udp.local.";
  return response({ptr(instance)}, {srv(instance, label + ".local.", 7443), txt(instance, std::move(txt_strings)),
                                    addr(label + ".local.", "10.0.0.1")});
}

// Counts the services absorb reports. For a complete announcement not seen before, 1 means the
// instance got a place and 0 that it was turned away; for one already held, 1 needs changed data.
std::size_t reported(ServiceCache& cache, const DnsMessage& m, Clock::time_point t) {
  return cache.absorb(m, t).size();
}

const std::string kRealId = std::string(64, 'a');

TEST(ServiceCache, ACrowdDoesNotHideACoreWithAnId) {
  struct Case {
    const char* crowd;
    std::function<DnsMessage(int)> fake;
    std::size_t count;
  };
  // The first three crowds have no usable id, so they must not take places meant for instances
  // with one. The last crowd does take them, so it stops one short of kMaxCoresWithId to leave a
  // place for the real one.
  const std::vector<Case> cases = {
      {"pointers that never resolve",
       [](int i) { return response({ptr("fake-" + std::to_string(i) + "._zelk-core._udp.local.")}); }, 1000},
      {"Cores without an id", [](int i) { return announcement("fake-" + std::to_string(i), {"name=x"}); }, 1000},
      {"Cores with a bad id", [](int i) { return announcement("fake-" + std::to_string(i), {"id=xyz"}); }, 1000},
      {"Cores with ids, up to the bound",
       [](int i) { return announcement("fake-" + std::to_string(i), {"id=" + fake_id(i)}); }, kMaxCoresWithId - 1},
  };
  for (const Case& c : cases) {
    ServiceCache cache(kType);
    auto t = Clock::now();
    for (std::size_t i = 0; i < c.count; ++i) (void)cache.absorb(c.fake(static_cast<int>(i)), t);
    EXPECT_EQ(reported(cache, announcement("real", {"id=" + kRealId}), t), 1u) << c.crowd;
  }
}

TEST(ServiceCache, TheWantedIdKeepsPlacesOfItsOwn) {
  ServiceCache cache(kType, kRealId);
  auto t = Clock::now();
  // Each fake must be reported, which proves that the places for ids are full before the next two
  // checks.
  for (std::size_t i = 0; i < kMaxCoresWithId; ++i) {
    ASSERT_EQ(reported(cache, announcement("fake-" + std::to_string(i), {"id=" + fake_id(i)}), t), 1u);
  }
  EXPECT_EQ(reported(cache, announcement("late", {"id=" + fake_id(9999)}), t), 0u) << "no place left for ids";
  EXPECT_EQ(reported(cache, announcement("real", {"id=" + kRealId}), t), 1u);

  // The same crowd in a cache with no wanted id: the first to come keep their places and the real
  // one is refused, so the acceptance above is due to the wanted id.
  ServiceCache without_wanted(kType);
  for (std::size_t i = 0; i < kMaxCoresWithId; ++i) {
    (void)without_wanted.absorb(announcement("fake-" + std::to_string(i), {"id=" + fake_id(i)}), t);
  }
  EXPECT_EQ(reported(without_wanted, announcement("real", {"id=" + kRealId}), t), 0u);
}

TEST(ServiceCache, AnIdArrivingLaterMovesTheInstanceOutOfTheCrowd) {
  ServiceCache cache(kType);
  auto t = Clock::now();
  const std::string real = "real._zelk-core._udp.local.";
  // Announced without its TXT: it waits among those without an id.
  (void)cache.absorb(response({ptr(real)}, {srv(real, "real.local.", 7443), addr("real.local.", "10.0.0.2")}), t);
  ASSERT_EQ(reported(cache, response({txt(real, {"id=" + kRealId})}), t), 1u);
  // A crowd without ids now pushes out only its own kind.
  for (int i = 0; i < 1000; ++i) (void)cache.absorb(response({ptr("fake-" + std::to_string(i) + "._zelk-core._udp.local.")}), t);
  // state=active changes the data, so a report proves the instance is still held. Had it been
  // pushed out, this TXT would find no instance and the count would be 0.
  EXPECT_EQ(reported(cache, response({txt(real, {"id=" + kRealId, "state=active"})}), t), 1u);
}

// Announcements that copy the wanted id, "copy-0", "copy-1", ..., each at an address of its own.
DnsMessage copy_of_wanted(int i) {
  const std::string instance = "copy-" + std::to_string(i) + "._zelk-core._udp.local.";
  return response({ptr(instance)}, {srv(instance, "copy-" + std::to_string(i) + ".local.", 7443),
                                    txt(instance, {"id=" + kRealId}),
                                    addr("copy-" + std::to_string(i) + ".local.", "10.0.1." + std::to_string(i))});
}

TEST(ServiceCache, CopiesOfTheWantedIdWhoseAddressesWerePassedOverMakeRoom) {
  PassedOver tried;
  // An address is passed over together with its port, so these entries have to repeat both the
  // 10.0.1.i and the 7443 that copy_of_wanted announces.
  for (std::size_t i = 0; i < kMaxCoresWithWantedId; ++i) {
    tried.emplace(asio::ip::make_address("10.0.1." + std::to_string(i)), 7443);
  }
  const struct {
    const char* what;
    PassedOver passed_over;
    std::size_t copies_reported, real_reported;
  } cases[] = {
      {"nothing tried yet: the first to come keep the places", {}, kMaxCoresWithWantedId, 0},
      {"the copies tried", tried, 0, 1},
  };
  for (const auto& c : cases) {
    ServiceCache cache(kType, kRealId, c.passed_over);
    auto t = Clock::now();
    std::size_t copies = 0;
    // Untried copies fill the places for the wanted id, so the real one gets none. Tried copies
    // are left without an address, so they are not reported and the real one gets in.
    for (std::size_t i = 0; i < kMaxCoresWithWantedId; ++i) copies += reported(cache, copy_of_wanted(static_cast<int>(i)), t);
    EXPECT_EQ(copies, c.copies_reported) << c.what;
    EXPECT_EQ(reported(cache, announcement("real", {"id=" + kRealId}), t), c.real_reported) << c.what;
    // Announced again, the copies take no place back from the real one.
    for (std::size_t i = 0; i < kMaxCoresWithWantedId; ++i) (void)cache.absorb(copy_of_wanted(static_cast<int>(i)), t + 1s);
    // state=active makes the announcement differ from the one a second earlier, so an instance
    // that kept its place is reported again; without the change the result would be 0 in both
    // cases.
    EXPECT_EQ(reported(cache, announcement("real", {"id=" + kRealId, "state=active"}), t + 1s), c.real_reported)
        << c.what;
  }
}

TEST(ServiceCache, AddressesPassedOverTakeNoPlaceAmongTheHostsAddresses) {
  const std::string real = "real._zelk-core._udp.local.";
  DnsMessage crowded = response({ptr(real), srv(real, "real.local.", 7443), txt(real, {"id=" + kRealId})});
  PassedOver tried;
  for (std::size_t i = 0; i < kMaxAddressesPerHost; ++i) {
    crowded.answers.push_back(addr("real.local.", "10.0.2." + std::to_string(i)));
    tried.emplace(asio::ip::make_address("10.0.2." + std::to_string(i)), 7443);
  }
  crowded.answers.push_back(addr("real.local.", "10.0.0.1"));
  // The same address at another port is another Core.
  tried.emplace(asio::ip::make_address("10.0.0.1"), 7444);

  ServiceCache cache(kType, kRealId, tried);
  auto found = cache.absorb(crowded, Clock::now());
  ASSERT_EQ(found.size(), 1u);
  ASSERT_EQ(found[0].addresses.size(), 1u);
  EXPECT_EQ(found[0].addresses[0].to_string(), "10.0.0.1");
}

TEST(TxtProperties, SplitsKeyAndValue) {
  // Strings with an empty key, and the one whose key starts with the byte 0xff, are dropped. A
  // string without = has no value, unlike "empty=", whose value is empty. The split is at the
  // first =, and a repeated key is kept.
  const std::vector<std::string> strings = {
      "id=ab", "flag", "=nokey", "", "empty=", "eq=a=b", std::string("\xff\xfe=v"), "id=cd"};
  EXPECT_EQ(txt_properties(strings),
            (std::vector<TxtProperty>{{"id", "ab"},
                                      {"flag", std::nullopt},
                                      {"empty", ""},
                                      {"eq", "a=b"},
                                      {"id", "cd"}}));
  EXPECT_EQ(txt_properties(std::vector<std::string>(500, "k=v")).size(), kMaxTxtProperties);
}

}  // namespace
}  // namespace korvend
