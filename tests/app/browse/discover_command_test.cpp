// The discover command against the test responder. ctest starts this program
// under unshare -rn; anywhere else the test skips rather than send multicast.
#include <gtest/gtest.h>

#include <asio/thread_pool.hpp>

#include <future>

#include "fake_responder.h"
#include "korvend/quic/fingerprint.h"
#include "private_network.h"
#include "protocol/utf8.h"
#include "src/commands/dispatch.h"
#include "src/commands/link.h"
#include "src/state/core_id.h"
#include "src/state/data_dir.h"

namespace app {
namespace {

using korvend::testing::AdvertisedCore;

// Both ids have the 64 hexadecimal digits parse_core_id asks for. kIdB is in upper case, and the
// expected lists repeat it as it was announced, so changing the case of ids would fail the tests.
const std::string kIdA = std::string(64, 'a');
const std::string kIdB = std::string(32, 'B') + std::string(32, '0');

// Builds one expected list element by joining strings, without JSON escaping, so the arguments
// must hold no quotes, backslashes or control characters. The id must parse, because its key is
// taken with value() to work out the fingerprint.
std::string entry(const std::string& id, const std::string& name, const std::string& state, const std::string& address) {
  return "{\"id\":\"" + id + "\",\"fingerprint\":\"" + korvend::key_fingerprint(parse_core_id(id).value()) +
         "\",\"name\":\"" + name + "\",\"state\":\"" + state + "\",\"address\":\"" + address + "\"}";
}

// The result of one discover call through the dispatcher.
CommandResult discover() {
  // The pools are declared before the App that points to them, so they are destroyed after it.
  asio::thread_pool workers(2), blocking(2);
  App app{kAppIdentifier, &workers, &blocking};
  Link link;
  std::promise<CommandResult> settled;
  // The callback holds a reference to the local promise, so this function must not return before
  // the result has arrived. The get() below waits for it.
  CommandCall call{"discover", protocol::JsonObject{}, [&](CommandResult r) { settled.set_value(std::move(r)); }};
  EXPECT_TRUE(invoke_dispatcher(app, link, call));
  return settled.get_future().get();
}

TEST(DiscoverCommand, ListsUsableAnnouncementsInOrder) {
  std::string why = korvend::testing::prepare_private_network();
  if (!why.empty()) GTEST_SKIP() << why;
  // core-c's id has only 63 digits, so it is left out. core-b has an empty name and core-d has
  // none, so both are listed under their instance name. core-a is listed with its IPv4 address
  // although an IPv6 one comes first.
  auto responder = korvend::testing::FakeResponder::start({
      AdvertisedCore{"core-a", "core-a.local.", 7443, {"fe80::1", "192.168.1.20"}, {"id=" + kIdA, "name=Lab", "state=active"}},
      AdvertisedCore{"core-b", "core-b.local.", 7444, {"10.0.0.7"}, {"id=" + kIdB, "name=", "state=unpaired"}},
      AdvertisedCore{"core-c", "core-c.local.", 7443, {"10.0.0.8"}, {"id=" + kIdA.substr(1), "state=unpaired"}},
      AdvertisedCore{"core-d", "core-d.local.", 7443, {"10.0.0.9"}, {"id=" + kIdA}},
  });
  ASSERT_TRUE(responder.ok()) << responder.error();

  CommandResult result = discover();
  ASSERT_TRUE(result.ok()) << result.error();
  // Comparing the whole text checks the order too: the unpaired core-b comes before core-a, which
  // was announced ahead of it. core-a and core-d share an id and still get an entry each, and the
  // missing state becomes an empty string.
  EXPECT_EQ(*result, "[" + entry(kIdB, "core-b", "unpaired", "10.0.0.7:7444") + "," +
                         entry(kIdA, "Lab", "active", "192.168.1.20:7443") + "," +
                         entry(kIdA, "core-d", "", "10.0.0.9:7443") + "]");
}

// The page reads the result as JSON text, which must be UTF-8 throughout.
TEST(DiscoverCommand, AnInstanceNameThatIsNoUtf8SpoilsNothingElse) {
  std::string why = korvend::testing::prepare_private_network();
  if (!why.empty()) GTEST_SKIP() << why;
  // The byte c3 opens a two-byte UTF-8 sequence that never ends, and ff can't occur in UTF-8 at
  // all.
  auto responder = korvend::testing::FakeResponder::start({
      AdvertisedCore{"core-a", "core-a.local.", 7443, {"10.0.0.6"}, {"id=" + kIdA, "name=Lab", "state=active"}},
      AdvertisedCore{"Lab \xc3", "odd.local.", 7443, {"10.0.0.7"}, {"id=" + kIdB, "state=unpaired", "name=\xff"}},
  });
  ASSERT_TRUE(responder.ok()) << responder.error();

  CommandResult result = discover();
  ASSERT_TRUE(result.ok()) << result.error();
  EXPECT_TRUE(protocol::is_valid_utf8(*result));
  // The unusable name gives way to the instance name, whose broken byte becomes U+FFFD, written
  // here as ef bf bd. The other Core's entry is unaffected.
  EXPECT_EQ(*result, "[" + entry(kIdB, "Lab \xef\xbf\xbd", "unpaired", "10.0.0.7:7443") + "," +
                         entry(kIdA, "Lab", "active", "10.0.0.6:7443") + "]");
}

}  // namespace
}  // namespace app
