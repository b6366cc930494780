#include "src/shell/startup.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <pthread.h>

#include <regex>
#include <stdexcept>
#include <string>
#include <vector>

#include "fixture_assets.h"

namespace app {
namespace {

struct Finished {
  int code = -1;
  std::string out;
};

std::string drain(int fd) {
  std::string text;
  char buffer[4096];
  ssize_t n;
  while ((n = ::read(fd, buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<size_t>(n));
  ::close(fd);
  return text;
}

// Runs the real program without any display; `no_color` null leaves NO_COLOR unset.
Finished run_without_display(const char* no_color, const char* argument = nullptr) {
  int out[2];
  EXPECT_EQ(::pipe(out), 0);
  pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(out[1], 1);
    ::close(out[0]);
    ::close(out[1]);
    ::unsetenv("DISPLAY");
    ::unsetenv("WAYLAND_DISPLAY");
    ::setenv("GDK_BACKEND", "x11", 1);
    if (no_color) ::setenv("NO_COLOR", no_color, 1);
    else ::unsetenv("NO_COLOR");
    ::execl(OSTREL_EXECUTABLE, OSTREL_EXECUTABLE, argument, static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(out[1]);
  Finished f;
  f.out = drain(out[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  f.code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return f;
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

TEST(Startup, FailedBuildLogsOneErrorAndExitsZero) {
  struct Case {
    const char* no_color;
    bool colour;
  };
  for (Case c : {Case{"1", false}, Case{"", true}, Case{nullptr, true}}) {
    Finished f = run_without_display(c.no_color);
    SCOPED_TRACE(c.no_color ? std::string("NO_COLOR=") + c.no_color : "NO_COLOR unset");
    EXPECT_EQ(f.code, 0);
    std::vector<std::string> lines = lines_of(f.out);
    ASSERT_EQ(lines.size(), 1u) << f.out;
    const std::string& line = lines[0];
    EXPECT_NE(line.find("ERROR"), std::string::npos) << line;
    EXPECT_NE(line.find("ostrel_lib:"), std::string::npos) << line;
    EXPECT_NE(line.find("ostrel stopped with an error"), std::string::npos) << line;
    EXPECT_NE(line.find("err"), std::string::npos) << line;
    EXPECT_NE(line.find("cannot open the display"), std::string::npos) << line;
    EXPECT_EQ(line.find('\x1b') != std::string::npos, c.colour) << line;
  }
}

TEST(Startup, PlainErrorLineReadsInOrder) {
  Finished f = run_without_display("1");
  const std::regex shape(
      R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{6}Z ERROR ostrel_lib: ostrel stopped with an error err=failed to initialize GTK: cannot open the display\n)");
  EXPECT_TRUE(std::regex_match(f.out, shape)) << f.out;
}

TEST(Startup, UnknownArgumentsAreIgnored) {
  const std::regex shape(
      R"(\S+ ERROR ostrel_lib: ostrel stopped with an error err=failed to initialize GTK: cannot open the display\n)");
  for (const char* argument : {"--no-such-flag", "index.html", "--automation=yes"}) {
    Finished f = run_without_display("1", argument);
    EXPECT_EQ(f.code, 0) << argument;
    EXPECT_TRUE(std::regex_match(f.out, shape)) << argument << ": " << f.out;
  }
  Finished f = run_without_display("1", "--automation");
  EXPECT_EQ(f.code, 0);
  EXPECT_EQ(lines_of(f.out).size(), 2u) << f.out;
  EXPECT_NE(f.out.find(kAutomationBuilt ? "INFO ostrel_lib: automation allowed"
                                        : "WARN ostrel_lib: automation refused"),
            std::string::npos)
      << f.out;
}

TEST(Startup, OnlyTheAutomationFlagIsReadFromTheArguments) {
  struct Case {
    std::vector<const char*> args;
    bool automation;  // asked for
  };
  const Case cases[] = {
      {{}, false},
      {{"--automation"}, true},
      {{"--verbose", "x", "--automation"}, true},
      {{"--automation=yes"}, false},
      {{"-automation"}, false},
      {{"--Automation"}, false},
      {{"automation"}, false},
      {{""}, false},
  };
  for (const Case& c : cases) {
    std::vector<const char*> argv{"ostrel"};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    StartOptions options = read_start_options(static_cast<int>(argv.size()), argv.data());
    SCOPED_TRACE(c.args.empty() ? "(none)" : c.args.back());
    EXPECT_EQ(options.automation, c.automation && kAutomationBuilt);
    EXPECT_EQ(options.automation_refused, c.automation && !kAutomationBuilt);
    // A driven window is a process of the driver's own; every other start keeps to one.
    EXPECT_EQ(options.single_instance, !options.automation);
  }
}

TEST(StartupDeathTest, DescriptionFailureEndsWith101) {
  StartupSteps steps;
  steps.describe = []() -> AppContext { throw std::runtime_error("version 0.x is not a semantic version"); };
  steps.build = [](Builder, AppContext) -> protocol::Result<ShellPtr> {
    ADD_FAILURE() << "the shell must not be built";
    return protocol::fail("unreachable");
  };
  EXPECT_EXIT(run(steps), ::testing::ExitedWithCode(101),
              "failed to create the application context: version 0.x is not a semantic version");
}

TEST(StartupDeathTest, DescriptionIsBuiltOnALargeStack) {
  StartupSteps steps;
  steps.describe = []() -> AppContext {
    pthread_attr_t attr;
    size_t size = 0;
    pthread_getattr_np(pthread_self(), &attr);
    pthread_attr_getstacksize(&attr, &size);
    pthread_attr_destroy(&attr);
    // Fails the run with 101 unless the stack is the promised 8 MiB.
    if (size < 8u * 1024 * 1024) throw std::runtime_error("stack of " + std::to_string(size));
    volatile char big[6 * 1024 * 1024];
    big[0] = 1;
    big[sizeof big - 1] = big[0];
    return app_context(fixture_assets());
  };
  steps.build = [](Builder builder, AppContext context) -> protocol::Result<ShellPtr> {
    if (!builder.link || !builder.handler || context.windows.size() != 1) std::_Exit(3);
    std::_Exit(42);  // the description arrived whole
  };
  EXPECT_EXIT(run(steps), ::testing::ExitedWithCode(42), "");
}

}  // namespace
}  // namespace app
