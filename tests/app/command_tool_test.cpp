// The command-line tool runs a command through the dispatcher in its own process,
// with the data directory of its environment, in a network namespace where
// loopback is the only interface. ctest starts this program in one, so that the
// tool and the stand-in Core share its loopback; anywhere else the tests skip.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <array>
#include <cstdio>

#include "src/commands/commands.h"
#include "src/commands/contract.h"
#include "src/commands/dispatch.h"
#include "core_on_loopback.h"
#include "private_network.h"
#include "temp_data_home.h"
#include "result_matchers.h"

namespace app {
namespace {

struct ToolRun {
  int exit_code = -1;
  std::string out;  // standard output and standard error
};

std::string quoted(const std::string& text) {
  std::string out = "'";
  for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

ToolRun run_tool(const std::string& args) {
  ToolRun run;
  // The tool's exit code follows its output on a line of its own.
  FILE* pipe = ::popen((std::string(OSTREL_COMMAND_TOOL) + " " + args + " 2>&1; echo \"#$?\"").c_str(), "r");
  if (!pipe) return run;
  std::array<char, 4096> buffer;
  std::size_t n;
  while ((n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0) run.out.append(buffer.data(), n);
  ::pclose(pipe);
  std::size_t mark = run.out.rfind('#');
  if (mark != std::string::npos) {
    run.exit_code = std::atoi(run.out.c_str() + mark + 1);
    run.out.erase(mark);
  }
  return run;
}

// Fixture Base, in a network namespace of its own.
template <class Base>
class InPrivateNetwork : public Base {
 protected:
  void SetUp() override {
    const std::string why = korvend::testing::prepare_private_network();
    if (!why.empty()) GTEST_SKIP() << why;
    Base::SetUp();
  }
};

using CommandTool = InPrivateNetwork<TempDataHome>;

// Needs no data directory and no network.
TEST(CommandToolContract, PrintsTheProgramsContract) {
  ToolRun run = run_tool("--contract");
  EXPECT_EQ(run.exit_code, 0) << run.out;
  EXPECT_EQ(run.out, contract_json());
}

TEST_F(CommandTool, PrintsTheResultOfTheDataDirectoryInItsEnvironment) {
  ToolRun run = run_tool("app_info");
  EXPECT_EQ(run.exit_code, 0) << run.out;
  CommandResult info = app_info(App{});
  ASSERT_THAT(info, Succeeds());
  EXPECT_EQ(run.out, *info + "\n");  // the same device key in the same folder
}

TEST_F(CommandTool, PrintsFailureTexts) {
  ToolRun unknown = run_tool("App_info");
  EXPECT_EQ(unknown.exit_code, 2);
  EXPECT_EQ(unknown.out, unknown_command_text("App_info") + "\n");

  ToolRun missing = run_tool("probe_core " + quoted("{\"adress\":\"127.0.0.1\"}"));
  EXPECT_EQ(missing.exit_code, 1);
  EXPECT_EQ(missing.out, missing_argument_text("probe_core", "address") + "\n");
}

using CommandToolOnLoopback = InPrivateNetwork<CoreOnLoopback>;

TEST_F(CommandToolOnLoopback, ReachesTheCoreItIsPointedAt) {
  ToolRun probe = run_tool("probe_core " + quoted("{\"address\":\"" + server->address_text() + "\"}"));
  EXPECT_EQ(probe.exit_code, 0) << probe.out;
  EXPECT_NE(probe.out.find("\"state\":\"unpaired\",\"address\":\"" + server->address_text() + "\"}"), std::string::npos)
      << probe.out;

  ToolRun paired = run_tool("pair_core " + quoted("{\"id\":\"" + server->id_hex() + "\",\"address\":\"" +
                                                 server->address_text() + "\"}"));
  EXPECT_EQ(paired.exit_code, 0) << paired.out;
  EXPECT_TRUE(exists("core.json"));
  ToolRun again = run_tool("pair_core " + quoted("{\"id\":\"\",\"address\":\"\"}"));
  EXPECT_EQ(again.exit_code, 1);
  EXPECT_EQ(again.out, "this app is already paired with a Core\n");
}

}  // namespace
}  // namespace app
