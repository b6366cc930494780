/*
 * Tests the dispatcher that takes a named call with JSON arguments and answers it through the
 * call's settle function. Each test builds a CommandCall with call(), hands it to
 * invoke_dispatcher and reads what settle recorded in an Outcome. Unknown names are left with the
 * caller, app_info is answered before the dispatcher returns, and argument failures are settled
 * from another thread, so those tests wait on the Outcome. An Outcome has to outlive every copy of
 * its settle function, which writes to it by reference.
 */
#include "src/commands/dispatch.h"

#include <gtest/gtest.h>

#include <asio/thread_pool.hpp>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "protocol/json/json_reader.h"
#include "src/commands/link.h"
#include "temp_data_home.h"

namespace app {
namespace {

// One call's outcome as the dispatcher settles it.
struct Outcome {
  // Guards settled, result and thread, which settle may write from a pool thread.
  std::mutex mu;
  std::condition_variable cv;
  // A count rather than a flag, so that a call settled twice is noticed.
  int settled = 0;
  std::optional<CommandResult> result;
  std::thread::id thread;
  std::weak_ptr<const int> settler;  // expires once no copy of the call's settle function is left

  // Returns a copy of the result taken under the lock. After 20 s without one it records a test
  // failure and returns a failed result, so callers need no case of their own for a timeout.
  CommandResult wait() {
    std::unique_lock<std::mutex> lock(mu);
    EXPECT_TRUE(cv.wait_for(lock, std::chrono::seconds(20), [&] { return settled > 0; }));
    return result ? *result : CommandResult(protocol::fail("never settled"));
  }
  // Waits up to 20 s until whatever ran the call has let go of it, so that it can
  // settle it no more.
  bool let_go() const {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // The end of a shared_ptr's last copy wakes nobody, so this has to poll.
    while (!settler.expired() && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return settler.expired();
  }
};

class Dispatch : public TempDataHome {
 protected:
  // Builds a call whose settle records into outcome. Arguments that are not valid JSON fail the
  // test and leave c.args at its default.
  CommandCall call(std::string name, const std::string& args_json, Outcome& outcome) {
    CommandCall c;
    c.name = std::move(name);
    protocol::Result<protocol::Json> args = protocol::parse_json(args_json);
    EXPECT_TRUE(args) << args_json;
    if (args) c.args = *args;
    // Only its lifetime matters, not its value. Each copy of the settle function holds one
    // reference, so the weak pointer in outcome expires when the last copy is gone.
    auto held = std::make_shared<const int>(0);
    outcome.settler = held;
    c.settle = [&outcome, held](CommandResult r) {
      std::lock_guard<std::mutex> lock(outcome.mu);
      ++outcome.settled;
      outcome.result = std::move(r);
      outcome.thread = std::this_thread::get_id();
      // Notified with the lock held, so the waiting test cannot return and destroy the Outcome
      // while notify_all is still running.
      outcome.cv.notify_all();
    };
    return c;
  }

  // The pools are declared before app because members are built in order and app is given their
  // addresses.
  asio::thread_pool workers{2};
  asio::thread_pool blocking{1};
  App app{"org.dovrane.ostrel", &workers, &blocking};
  Link link;
};

TEST_F(Dispatch, KnowsExactlyTheTwelveNames) {
  for (const char* name : {"app_info", "dashboard", "discover", "probe_core", "pair_core",
                           "forget_core", "answer_ask", "release_host", "approve_host",
                           "identify_host", "configure_core", "open_record"})
    EXPECT_TRUE(is_command(name)) << name;
  // Names have to match exactly: a change of case, a trailing space or a line break makes them
  // unknown.
  for (const char* name : {"App_info", "app_info ", "appinfo", "", "DASHBOARD", "open_record\n"})
    EXPECT_FALSE(is_command(name)) << name;
}

TEST_F(Dispatch, LeavesUnknownCallsToTheShell) {
  Outcome outcome;
  CommandCall c = call("App_info", "{}", outcome);
  // A refused call must come back untouched, which is why its name and settle function are checked
  // afterwards.
  EXPECT_FALSE(invoke_dispatcher(app, link, c));
  EXPECT_EQ(c.name, "App_info");
  ASSERT_TRUE(c.settle);  // the shell still holds the reply
  EXPECT_EQ(outcome.settled, 0);
  EXPECT_EQ(unknown_command_text("App_info"), "unknown command App_info");
}

TEST_F(Dispatch, AnswersAppInfoBeforeReturning) {
  Outcome outcome;
  CommandCall c = call("app_info", R"({"ignored":1})", outcome);
  EXPECT_TRUE(invoke_dispatcher(app, link, c));
  // No wait is needed: settle has already run, on this very thread.
  EXPECT_EQ(outcome.settled, 1);
  EXPECT_EQ(outcome.thread, std::this_thread::get_id());
}

// failure is the exact error text expected, or null where the arguments are readable and the
// outcome is left to the command.
struct ArgumentCase {
  const char* command;
  const char* args;
  const char* failure;
};

TEST_F(Dispatch, RejectsArgumentsItCannotRead) {
  // Arguments are looked up by exact name, so an array, null or the key Id all count as a missing
  // id. With two bad arguments the first is reported: id 7 with allow "x" names id. Thresholds may
  // also be an array of two, which is why ["low"] fails on its length and not on its type.
  const ArgumentCase cases[] = {
      {"answer_ask", R"({"id":"a1","allow":"true"})",
       "invalid argument allow of command answer_ask: invalid type: string \"true\", expected a boolean"},
      {"answer_ask", R"({"id":"a1"})", "command answer_ask is missing the argument allow"},
      {"answer_ask", R"({"allow":true})", "command answer_ask is missing the argument id"},
      {"answer_ask", R"({"id":7,"allow":"x"})",
       "invalid argument id of command answer_ask: invalid type: integer `7`, expected a string"},
      {"answer_ask", R"(["a1",true])", "command answer_ask is missing the argument id"},
      {"answer_ask", "null", "command answer_ask is missing the argument id"},
      {"answer_ask", R"({"Id":"a1","allow":true})", "command answer_ask is missing the argument id"},
      {"probe_core", "{}", "command probe_core is missing the argument address"},
      {"probe_core", R"({"address":null})",
       "invalid argument address of command probe_core: invalid type: null, expected a string"},
      {"pair_core", R"({"id":"ab"})", "command pair_core is missing the argument address"},
      {"pair_core", R"({"address":"1.2.3.4:7443"})", "command pair_core is missing the argument id"},
      {"release_host", R"({"host":false})",
       "invalid argument host of command release_host: invalid type: boolean `false`, expected a string"},
      {"approve_host", R"({"host":"h"})", "command approve_host is missing the argument hwid"},
      {"approve_host", R"({"host":"h","hwid":[]})",
       "invalid argument hwid of command approve_host: invalid type: sequence, expected a string"},
      {"identify_host", R"({"host":1.5})",
       "invalid argument host of command identify_host: invalid type: floating point `1.5`, expected a string"},
      {"configure_core", R"({"firewall":{"kind":"dry_run"}})",
       "command configure_core is missing the argument name"},
      {"configure_core", R"({"name":"lab"})", "command configure_core is missing the argument firewall"},
      {"configure_core", R"({"name":"lab","firewall":"dry_run"})",
       "invalid argument firewall of command configure_core: invalid type: string \"dry_run\", expected internally tagged enum FirewallConfig"},
      {"configure_core", R"({"name":"lab","firewall":{"kind":"mikrotik","user":"u","password":"p"}})",
       "invalid argument firewall of command configure_core: missing field `url`"},
      {"configure_core", R"({"name":"lab","firewall":{"kind":"DRY_RUN"}})", "invalid argument firewall of command configure_core: unknown variant `DRY_RUN`, expected one of `dry_run`, `mikrotik`, `openwrt`"},
      {"configure_core", R"({"name":"lab","firewall":{"kind":"dry_run"},"thresholds":{"ask_from":"extreme","deny_from":"high"}})",
       "invalid argument thresholds of command configure_core: unknown variant `extreme`, expected one of `low`, `medium`, `high`, `critical`"},
      {"configure_core", R"({"name":"lab","firewall":{"kind":"dry_run"},"thresholds":["low"]})", "invalid argument thresholds of command configure_core: invalid length 1, expected struct Thresholds with 2 elements"},
      {"configure_core", R"({"name":"lab","firewall":{"kind":"dry_run"},"thresholds":"high"})",
       "invalid argument thresholds of command configure_core: invalid type: string \"high\", expected struct Thresholds"},
      {"configure_core", R"({"name":{},"firewall":{"kind":"dry_run"}})",
       "invalid argument name of command configure_core: invalid type: map, expected a string"},
  };
  for (const ArgumentCase& c : cases) {
    Outcome outcome;
    CommandCall cc = call(c.command, c.args, outcome);
    // Unreadable arguments still count as a call taken over: the dispatcher returns true and the
    // error arrives through settle.
    ASSERT_TRUE(invoke_dispatcher(app, link, cc)) << c.command;
    CommandResult result = outcome.wait();
    ASSERT_FALSE(result) << c.command << " " << c.args;
    EXPECT_EQ(result.error(), c.failure) << c.command << " " << c.args;
    EXPECT_EQ(outcome.settled, 1);
    EXPECT_NE(outcome.thread, std::this_thread::get_id()) << "ran on the caller's thread";
  }
}

// Calls whose arguments are readable reach their command, which settles them once.
// The values are ones every command refuses before it would touch the network.
TEST_F(Dispatch, RunsEachCommandWithReadableArguments) {
  // Also covers what the reader tolerates: unknown keys such as extra and allow2, null in place of
  // an empty argument object, and null thresholds, which count as left out.
  const ArgumentCase cases[] = {
      {"dashboard", "{}", nullptr},
      {"forget_core", "null", nullptr},
      {"open_record", "{}", nullptr},
      {"probe_core", R"({"address":"not an address","extra":[1]})", nullptr},
      {"pair_core", R"({"id":"zz","address":"nowhere"})", nullptr},
      {"answer_ask", R"({"id":"a1","allow":false,"allow2":"x"})", nullptr},
      {"release_host", R"({"host":"10.0.0.7"})", nullptr},
      {"approve_host", R"({"host":"zz","hwid":""})", nullptr},
      {"identify_host", R"({"host":"zz"})", nullptr},
      {"configure_core", R"({"name":"lab","firewall":{"kind":"dry_run"}})", nullptr},
      {"configure_core", R"({"name":"lab","firewall":{"kind":"dry_run"},"thresholds":null})", nullptr},
      {"configure_core",
       R"({"name":"lab","firewall":{"kind":"dry_run"},"thresholds":{"ask_from":"medium","deny_from":"high"}})",
       nullptr},
  };
  for (const ArgumentCase& c : cases) {
    Outcome outcome;
    CommandCall cc = call(c.command, c.args, outcome);
    ASSERT_TRUE(invoke_dispatcher(app, link, cc)) << c.command;
    CommandResult result = outcome.wait();
    // A command may succeed or fail here. Only the two openings of the argument errors are ruled
    // out; rfind with position 0 matches at the start of the text alone.
    if (!result) {
      EXPECT_EQ(result.error().rfind("command ", 0), std::string::npos) << result.error();
      EXPECT_EQ(result.error().rfind("invalid argument ", 0), std::string::npos) << result.error();
    }
    // A moved-from function may still hold something, so the local call is cleared; otherwise
    // let_go could wait on this test's own copy.
    cc = CommandCall{};  // taken over by the dispatcher
    EXPECT_TRUE(outcome.let_go()) << c.command << ": its task still holds the call";
    // With the last copy of settle gone, the count can no longer change, so a second settling
    // could not slip in after this check.
    std::lock_guard<std::mutex> lock(outcome.mu);
    EXPECT_EQ(outcome.settled, 1) << c.command;
  }
}

TEST_F(Dispatch, FailureCopiesTheText) {
  std::string text = "bad core id";
  protocol::Failure failure = protocol::fail(text);
  // Changing the source afterwards shows that the failure holds its own text and not a view of the
  // caller's string.
  text[0] = 'B';
  EXPECT_EQ(failure.text, "bad core id");
}

}  // namespace
}  // namespace app
