/*
 * Tests how the program starts, in three ways. Most tests run the real executable in a child
 * process without a display, then compare its exit code and what it wrote. One calls
 * read_start_options directly, and the death tests call run with steps replaced by their own.
 * Since the program locks its data directory, each start gets a temporary home unless a test hands
 * in one to share.
 */
#include "src/shell/startup.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <pthread.h>

#include <fcntl.h>
#include <sys/file.h>

#include <filesystem>
#include <optional>
#include <regex>
#include <stdexcept>
#include <string>
#include <vector>

#include "fixture_assets.h"
#include "src/state/data_dir.h"

namespace app {
namespace {

// The code is the program's exit status, or 128 plus the signal number if a signal ended it:
// SIGABRT, which is 6, gives 134.
struct Finished {
  int code = -1;
  std::string out;  // standard output (through a terminal: its lines end in "\r\n")
  std::string err;
};

// Reads until the other side is closed and then closes fd, so the caller must not use or close the
// descriptor afterwards.
std::string drain(int fd) {
  std::string text;
  char buffer[4096];
  ssize_t n;
  // A terminal's master side ends in EIO once the program is gone.
  while ((n = ::read(fd, buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<size_t>(n));
  ::close(fd);
  return text;
}

// A data directory of the test's own, so that the program's lock on it meets no other.
struct TempHome {
  // The directory lives as long as this object. A copy would remove the same directory at its own
  // end, so it is handed on by reference or pointer.
  std::string path;
  TempHome() {
    // mkdtemp writes the chosen name over the X's, so the pattern has to be a writable array and
    // not a pointer to a literal.
    char pattern[] = "/tmp/ostrel-startup-XXXXXX";
    path = ::mkdtemp(pattern);
  }
  ~TempHome() { std::filesystem::remove_all(path); }
  std::string data_dir() const { return path + "/" + kAppIdentifier; }
};

// The tests fill this with designated initializers, which must follow the order of the fields. The
// pointers are borrowed and have to stay valid until the run is over.
struct Start {
  std::vector<const char*> args;
  const char* no_color = nullptr;  // null leaves NO_COLOR unset
  bool terminal = false;           // standard output a terminal, else a pipe
  const TempHome* home = nullptr;  // XDG_DATA_HOME, else a fresh one
};

// Runs the real program without any display.
Finished run_without_display(const Start& start) {
  // This is made even when the caller brings a home. It lasts until the function returns, so the
  // directory is still there when the program ends.
  TempHome fresh;
  const TempHome& home = start.home ? *start.home : fresh;
  // With a terminal, out[1] stays -1 in the parent: only the child opens the program's side, by
  // the name ptsname gave.
  int out[2] = {-1, -1}, err[2];
  std::string terminal;
  if (start.terminal) {
    out[0] = ::posix_openpt(O_RDWR | O_NOCTTY);
    EXPECT_GE(out[0], 0);
    // The terminal's other side can be opened only after grantpt and unlockpt, so both come before
    // the fork.
    EXPECT_EQ(::grantpt(out[0]), 0);
    EXPECT_EQ(::unlockpt(out[0]), 0);
    terminal = ::ptsname(out[0]);
  } else {
    EXPECT_EQ(::pipe(out), 0);
  }
  EXPECT_EQ(::pipe(err), 0);
  pid_t pid = ::fork();
  if (pid == 0) {
    if (start.terminal) out[1] = ::open(terminal.c_str(), O_WRONLY | O_NOCTTY);
    ::dup2(out[1], 1);
    ::dup2(err[1], 2);
    ::close(out[0]);
    ::close(out[1]);
    ::close(err[0]);
    ::close(err[1]);
    ::unsetenv("DISPLAY");
    ::unsetenv("WAYLAND_DISPLAY");
    ::setenv("GDK_BACKEND", "x11", 1);
    ::setenv("XDG_DATA_HOME", home.path.c_str(), 1);
    if (start.no_color) ::setenv("NO_COLOR", start.no_color, 1);
    else ::unsetenv("NO_COLOR");
    // The program's own path comes first as argv[0], and execv needs the null pointer that closes
    // the list. If execv fails, the child leaves with 127, which no test here expects.
    std::vector<const char*> argv{OSTREL_EXECUTABLE};
    argv.insert(argv.end(), start.args.begin(), start.args.end());
    argv.push_back(nullptr);
    ::execv(OSTREL_EXECUTABLE, const_cast<char* const*>(argv.data()));
    ::_exit(127);
  }
  // The parent has to give up its write ends, or drain would never see the end of the output and
  // would wait forever.
  if (!start.terminal) ::close(out[1]);
  ::close(err[1]);
  Finished f;
  // The output is read before waitpid because a child that is blocked on a full pipe could not
  // exit.
  f.out = drain(out[0]);
  f.err = drain(err[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  f.code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return f;
}

// A newline at the end adds no empty line, and a last piece without one still counts: "a\nb" and
// "a\nb\n" both give two lines, and an empty text gives none.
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

TEST(Startup, FailedBuildLogsOneErrorAndExitsOne) {
  struct Case {
    const char* no_color;
    bool terminal;
    bool colour;
  };
  // Colour needs a terminal and a NO_COLOR that is unset or empty. An empty value counts as unset,
  // and a pipe stays plain in either case.
  const Case cases[] = {
      {"1", true, false},      {"", true, true},       {nullptr, true, true},
      {nullptr, false, false}, {"", false, false},
  };
  for (const Case& c : cases) {
    Finished f = run_without_display({.args = {}, .no_color = c.no_color, .terminal = c.terminal});
    SCOPED_TRACE(std::string(c.no_color ? std::string("NO_COLOR=") + c.no_color : "NO_COLOR unset") +
                 (c.terminal ? ", a terminal" : ", a pipe"));
    EXPECT_EQ(f.code, 1);
    std::vector<std::string> lines = lines_of(f.out);
    ASSERT_EQ(lines.size(), 1u) << f.out;
    const std::string& line = lines[0];
    // The parts are looked for one by one because colour sequences may stand between them. The
    // exact order is checked on plain output in the next test.
    EXPECT_NE(line.find("ERROR"), std::string::npos) << line;
    EXPECT_NE(line.find("ostrel_lib:"), std::string::npos) << line;
    EXPECT_NE(line.find("ostrel stopped with an error"), std::string::npos) << line;
    EXPECT_NE(line.find("err"), std::string::npos) << line;
    EXPECT_NE(line.find("cannot open the display"), std::string::npos) << line;
    EXPECT_EQ(line.find('\x1b') != std::string::npos, c.colour) << line;
  }
}

TEST(Startup, PlainErrorLineReadsInOrder) {
  Finished f = run_without_display({.args = {}, .no_color = "1"});
  const std::regex shape(
      R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{6}Z ERROR ostrel_lib: ostrel stopped with an error err=failed to initialize GTK: cannot open the display\n)");
  // regex_match has to cover the whole output, so a second line or a missing final newline fails
  // as well.
  EXPECT_TRUE(std::regex_match(f.out, shape)) << f.out;
}

TEST(Startup, HelpAndVersionAnswerWithoutAWindow) {
  Finished help = run_without_display({.args = {"--help"}, .no_color = "1"});
  EXPECT_EQ(help.code, 0) << help.err;
  EXPECT_NE(help.out.find("Usage:"), std::string::npos) << help.out;
  EXPECT_NE(help.out.find("--version"), std::string::npos) << help.out;
  EXPECT_NE(help.out.find("ZELK Core"), std::string::npos) << help.out;
  // No log line may appear in the help, which shows that it was answered without going on to the
  // start that fails for want of a display.
  EXPECT_EQ(help.out.find("ostrel_lib"), std::string::npos) << help.out;
  Finished version = run_without_display({.args = {"--version"}, .no_color = "1"});
  EXPECT_EQ(version.code, 0) << version.err;
  EXPECT_EQ(version.out, std::string("ostrel ") + OSTREL_VERSION + "\n");
}

TEST(Startup, UnknownArgumentsAreRefused) {
  struct Case {
    const char* argument;
    const char* says;
  };
  const Case cases[] = {
      {"--no-such-flag", "Unknown option --no-such-flag"},
      {"-x", "Unknown option -x"},
      {"index.html", "unexpected argument \"index.html\""},
  };
  for (const Case& c : cases) {
    Finished f = run_without_display({.args = {c.argument}, .no_color = "1"});
    SCOPED_TRACE(c.argument);
    EXPECT_EQ(f.code, 1);
    // Refusals go to standard error and leave standard output empty, while the log lines in the
    // other tests arrive on standard output.
    EXPECT_EQ(f.out, "");
    EXPECT_NE(f.err.find(c.says), std::string::npos) << f.err;
    EXPECT_NE(f.err.find("ostrel --help"), std::string::npos) << f.err;
  }
  // This flag is known, so the start goes on and fails later: one line tells whether automation is
  // allowed in this build, and a second line follows it.
  Finished f = run_without_display({.args = {"--automation"}, .no_color = "1"});
  EXPECT_EQ(f.code, 1);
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
    std::optional<int> exit_code;
  };
  // No exit code means that the start goes on, 0 that the question was answered, 1 that the
  // arguments were refused. Reading stops at the first bad argument: "--verbose" in front hides
  // the flag, while an "x" after it leaves the flag noted.
  const Case cases[] = {
      {{}, false, std::nullopt},
      {{"--automation"}, true, std::nullopt},
      {{"--version"}, false, 0},
      {{"--verbose", "--automation"}, false, 1},
      {{"--automation", "x"}, true, 1},
      {{"--automation=yes"}, true, std::nullopt},  // GLib reads a flag's value as the flag
      {{"-automation"}, false, 1},
      {{"--Automation"}, false, 1},
      {{"automation"}, false, 1},
      {{""}, false, 1},
  };
  for (const Case& c : cases) {
    std::vector<const char*> argv{"ostrel"};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    StartOptions options = read_start_options(static_cast<int>(argv.size()), argv.data());
    SCOPED_TRACE(c.args.empty() ? "(none)" : c.args.front());
    EXPECT_EQ(options.exit_code, c.exit_code);
    // Asking for automation sets exactly one of these two, depending on the build; without the
    // flag both stay false.
    EXPECT_EQ(options.automation, c.automation && kAutomationBuilt);
    EXPECT_EQ(options.automation_refused, c.automation && !kAutomationBuilt);
    // A driven window is a process of the driver's own; every other start keeps to one.
    EXPECT_EQ(options.single_instance, !options.automation);
  }
}

// A first program that the session bus cannot reach (here: no bus, and this test in
// its place) keeps its data directory: a second start says so and opens no window.
TEST(Startup, AHeldDataDirectoryOpensNoSecondWindow) {
  TempHome home;
  std::filesystem::create_directories(home.data_dir());
  // The lock belongs to this open of the directory, so the program's own open of it conflicts.
  // O_CLOEXEC keeps the descriptor out of the program that is started.
  int held = ::open(home.data_dir().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(held, 0);
  ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);
  Finished f = run_without_display({.args = {}, .no_color = "1", .home = &home});
  EXPECT_EQ(f.code, 1);
  EXPECT_NE(f.out.find("ERROR ostrel_lib: the program is running already with the data directory " +
                       home.data_dir() + ", so this start opens no window why=no session bus reaches it"),
            std::string::npos)
      << f.out;
  // The display error must be missing: the held directory has to stop the start before it tries
  // the display.
  EXPECT_EQ(f.out.find("cannot open the display"), std::string::npos) << f.out;
  ::close(held);
  // Once the first is gone, a start goes on (and here meets no display).
  Finished after = run_without_display({.args = {}, .no_color = "1", .home = &home});
  EXPECT_NE(after.out.find("cannot open the display"), std::string::npos) << after.out;
}

TEST(StartupDeathTest, DescriptionFailureEndsWith101) {
  StartupSteps steps;
  steps.describe = []() -> AppContext { throw std::runtime_error("version 0.x is not a semantic version"); };
  steps.build = [](Builder, AppContext) -> protocol::Result<ShellPtr> {
    ADD_FAILURE() << "the shell must not be built";
    return protocol::fail("unreachable");
  };
  // EXPECT_EXIT runs the statement in a child process, so run may end that process without ending
  // the tests. The text is matched against the child's standard error.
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
    // The array takes 6 of the 8 MiB, and writing to both ends touches that span for real;
    // volatile keeps the compiler from dropping the writes.
    volatile char big[6 * 1024 * 1024];
    big[0] = 1;
    big[sizeof big - 1] = big[0];
    return app_context(fixture_assets());
  };
  steps.build = [](Builder builder, AppContext context) -> protocol::Result<ShellPtr> {
    // Two different codes tell the outcomes apart: 3 for a builder or context that arrived
    // incomplete, 42 for success. _Exit ends the child at once, so run never gets a shell back.
    if (!builder.link || !builder.handler || context.windows.size() != 1) std::_Exit(3);
    std::_Exit(42);  // the description arrived whole
  };
  // The directory is made in the parent and outlives the child, while setenv runs inside the death
  // test and so leaves the environment of the other tests alone.
  TempHome home;  // the start locks the data directory before it builds the shell
  EXPECT_EXIT(
      {
        ::setenv("XDG_DATA_HOME", home.path.c_str(), 1);
        run(steps);
      },
      ::testing::ExitedWithCode(42), "");
}

}  // namespace
}  // namespace app
