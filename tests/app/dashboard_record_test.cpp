/*
 * Pins the exact JSON text of a dashboard and the counting of its heads, with no Core or
 * connection involved. The text tests compare whole strings, so key order, null forms and escaping
 * all matter. The last test runs head_verdicts on a thread pool and hands its verdicts to
 * set_heads, which fills the counts and the list shown.
 */
#include <asio/co_spawn.hpp>
#include <asio/thread_pool.hpp>
#include <asio/use_future.hpp>
#include <gtest/gtest.h>

#include "protocol/json/json_reader.h"
#include "src/commands/dashboard.h"
#include "src/commands/head_checks.h"

namespace app {
namespace {

const std::string kHeadAb = "abababababababababababababababababababababababababababababababab";

TEST(DashboardRecord, UnreachableForm) {
  EXPECT_EQ(dashboard_to_json(unreachable_dashboard(false, "this app is not paired with a Core")),
            R"({"reachable":false,"error":"this app is not paired with a Core","paired_here":false,)"
            R"("identity_matches":null,"status":null,"events":[],"hosts":[],"asks":[],)"
            R"("heads_total":0,"heads_invalid":0,"heads":[],"heads_whole":true,"unread":{}})");
}

TEST(DashboardRecord, ReachableFormCarriesValuesSorted) {
  Dashboard d;
  d.reachable = true;
  d.paired_here = true;
  d.identity_matches = true;
  // The repeated key "alpha" keeps its last value, so only {"x":3} is written, ahead of "zeta".
  d.status = protocol::parse_json(R"({"zeta":1,"alpha":{"y":2,"b":[{"d":0,"c":1}]},"alpha":{"x":3}})").value();
  d.events = {protocol::parse_json(R"({"kind":"x","at":5})").value(), protocol::Json(nullptr)};
  d.heads = {HeadView{7, 1700000000000, {}, true}};
  d.heads[0].head.fill(0xab);
  // These counts disagree with the single head on purpose: the writer must copy them, not recount
  // the list.
  d.heads_total = 9;
  d.heads_invalid = 8;
  d.heads_whole = false;
  // Unread lists are written in the order held here, hosts before asks, unlike the sorted keys of
  // status and events.
  d.unread = {{"hosts", "request timed out"}, {"asks", "say \"no\""}};
  EXPECT_EQ(dashboard_to_json(d),
            R"({"reachable":true,"error":null,"paired_here":true,"identity_matches":true,)"
            R"("status":{"alpha":{"x":3},"zeta":1},"events":[{"at":5,"kind":"x"},null],"hosts":[],"asks":[],)"
            R"("heads_total":9,"heads_invalid":8,"heads":[{"seq":7,"timestamp_ms":1700000000000,"head":")" +
                kHeadAb +
                R"(","valid":true}],"heads_whole":false,"unread":{"hosts":"request timed out","asks":"say \"no\""}})");
}

TEST(DashboardRecord, WithoutPinnedKeysEveryHeadIsInvalidAndOnlyTheLastFiftyStay) {
  asio::thread_pool pool(2);
  auto verdicts = [&](const std::vector<protocol::SignedHead>& heads, std::optional<protocol::CorePublic> pinned) {
    // Blocking on the future keeps the referenced heads alive until the coroutine has finished on
    // the pool.
    return asio::co_spawn(pool, head_verdicts(heads, pinned, CheckPool{&pool, 2}), asio::use_future).get();
  };
  // One more than the fifty kept: seq 0 drops out of the list, leaving 1 to 50, yet still counts
  // as invalid.
  std::vector<protocol::SignedHead> heads(51);
  for (std::size_t i = 0; i < heads.size(); ++i) heads[i].seq = i;
  Dashboard d;
  set_heads(d, heads, verdicts(heads, std::nullopt));
  EXPECT_EQ(d.heads_total, 51u);
  EXPECT_EQ(d.heads_invalid, 51u);
  ASSERT_EQ(d.heads.size(), 50u);
  EXPECT_EQ(d.heads.front().seq, 1u);
  EXPECT_EQ(d.heads.back().seq, 50u);

  // At exactly fifty nothing is dropped, so seq 0 is back in front. Since d is reused, set_heads
  // must replace the earlier counts and list, not add to them.
  heads.resize(50);
  set_heads(d, heads, verdicts(heads, protocol::CorePublic{}));  // keys of the wrong length verify nothing
  EXPECT_EQ(d.heads.size(), 50u);
  EXPECT_EQ(d.heads.front().seq, 0u);
  EXPECT_EQ(d.heads_invalid, 50u);
}

}  // namespace
}  // namespace app
