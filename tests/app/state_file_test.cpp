/*
 * Checks the file layer beneath the keys and pairing files: writing replaces a file whole,
 * creating refuses an existing name, and reading accepts only a regular file of the user's own up
 * to a size limit. After writes, the tests list the directory as well as reading the file, since a
 * leftover temporary file would be a failure too. The reader's optional second result tells the
 * reasons for a failed read apart.
 */
#include "src/state/state_file.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "temp_data_home.h"
#include "result_matchers.h"

namespace app {
namespace {

using StateFile = TempDataHome;

// Sorting is needed because directory iteration has no defined order. Every entry is listed, so a
// stray temporary file shows up under whatever name it has.
std::vector<std::string> names_in(const std::filesystem::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

TEST_F(StateFile, WriteReplacesTheWholeContentOwnerOnly) {
  // The old file is longer than the new content and gets wider permissions, so leftover bytes or
  // an inherited mode would show.
  write("core.json", std::string(1000, 'x'));
  ::chmod((dir_ / "core.json").c_str(), 0644);
  ASSERT_TRUE(write_state_file(dir_, "core.json", "{}").ok());
  EXPECT_EQ(read("core.json"), "{}");
  EXPECT_EQ(mode(dir_ / "core.json"), 0600u);
  EXPECT_EQ(names_in(dir_.path()), std::vector<std::string>{"core.json"});
  EXPECT_THAT(read_state_file(dir_, "core.json"), Succeeds("{}"));
}

TEST_F(StateFile, AFailedWriteLeavesTheOldFileAndNoTemporaryFile) {
  // A directory cannot be replaced by a file: the rename fails after the new
  // content was written out in full.
  std::filesystem::create_directory(dir_ / "pinned.json");
  // The entry inside lets the test see that the directory survived with its content, not merely
  // that something of that name exists.
  std::ofstream(dir_ / "pinned.json" / "old") << "old";
  protocol::Status written = write_state_file(dir_, "pinned.json", "new");
  ASSERT_FALSE(written.ok());
  EXPECT_EQ(written.error(), "Is a directory");
  EXPECT_EQ(names_in(dir_.path()), std::vector<std::string>{"pinned.json"});
  EXPECT_EQ(names_in(dir_ / "pinned.json"), std::vector<std::string>{"old"});
}

TEST_F(StateFile, AWriterKilledMidwayLeavesTheOldOrTheNewContentWhole) {
  const std::string old_content = "{\"id\":\"old\"}";
  // 64 << 20 bytes are 64 MiB, which gives the kill a chance to land while the content is still
  // being written.
  const std::string new_content(64 << 20, 'n');
  // Where the kill lands is up to timing: before the write, during it, or after it has finished.
  // The check therefore allows either content, but never a mixture or a part.
  for (int delay_ms : {0, 5, 20}) {
    write("core.json", old_content);
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child ends with _exit so that it never returns into the test runner or flushes output
    // buffers copied from the parent.
    if (child == 0) {
      (void)write_state_file(dir_, "core.json", new_content);
      ::_exit(0);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms));
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    // The child has been reaped by now, so nothing is still writing. The directory is not listed
    // here, because a process ended by SIGKILL cannot tidy up its temporary file.
    const std::string now = read("core.json");
    EXPECT_TRUE(now == old_content || now == new_content) << delay_ms << " ms: " << now.size() << " bytes";
  }
}

TEST_F(StateFile, CreateNeverReplacesAnExistingFile) {
  ASSERT_TRUE(create_state_file(dir_, "device.key", "first").ok());
  protocol::Status second = create_state_file(dir_, "device.key", "second");
  ASSERT_FALSE(second.ok());
  EXPECT_EQ(second.error(), "File exists");
  EXPECT_EQ(read("device.key"), "first");
  // The refused second call must not leave its own content behind under another name.
  EXPECT_EQ(names_in(dir_.path()), std::vector<std::string>{"device.key"});
}

TEST_F(StateFile, ReadsOnlyTheOwnersOwnRegularFile) {
  std::ofstream(home_ / "elsewhere") << "{}";
  std::filesystem::create_symlink(home_ / "elsewhere", dir_ / "core.json");
  // Opening a FIFO for reading normally blocks until a writer appears, so the reader has to refuse
  // it without waiting.
  ASSERT_EQ(::mkfifo((dir_ / "pinned.json").c_str(), 0600), 0);
  write("device.key", "x");
  struct Case {
    const char* name;
    std::string text;
  };
  std::vector<Case> cases = {
      {"core.json", (dir_ / "core.json").string() + " is a symbolic link"},
      {"pinned.json", (dir_ / "pinned.json").string() + " is not a regular file"},
  };
  // Giving a file away takes rights that an ordinary user lacks; without them this case is left
  // out and the other two still run.
  if (can_give_files_away()) {
    ASSERT_EQ(::chown((dir_ / "device.key").c_str(), kOtherUser, kOtherUser), 0);
    cases.push_back({"device.key", (dir_ / "device.key").string() + " belongs to another user"});
  }
  for (const Case& c : cases) {
    // Starts at a value other than the expected one, so the check passes only if the read sets it.
    ReadFailure why = ReadFailure::missing;
    protocol::Result<std::string> got = read_state_file(dir_, c.name, &why);
    ASSERT_FALSE(got.ok()) << c.name;
    EXPECT_EQ(got.error(), c.text);
    EXPECT_EQ(why, ReadFailure::refused) << c.name;
  }
}

// The limit is inclusive: 65,536 bytes are returned in full, and one more fails with a reason of
// its own, too_long rather than refused.
TEST_F(StateFile, ReadsAtMost64KiB) {
  write("core.json", std::string(64 * 1024, 'x'));
  EXPECT_THAT(read_state_file(dir_, "core.json"), Succeeds(testing::SizeIs(64u * 1024)));
  write("core.json", std::string(64 * 1024 + 1, 'x'));
  ReadFailure why = ReadFailure::missing;
  protocol::Result<std::string> got = read_state_file(dir_, "core.json", &why);
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(got.error(), (dir_ / "core.json").string() + " is longer than 64 KiB");
  EXPECT_EQ(why, ReadFailure::too_long);
}

TEST_F(StateFile, ReadingAMissingFileFailsAndRemoveIgnoresIt) {
  ReadFailure why = ReadFailure::refused;
  EXPECT_THAT(read_state_file(dir_, "core.json", &why), FailsWith("No such file or directory"));
  EXPECT_EQ(why, ReadFailure::missing);
  // The file does not exist yet, so this first call has nothing to remove and must pass quietly;
  // the second one has a real file to delete.
  remove_state_file(dir_, "core.json");
  write("core.json", "x");
  remove_state_file(dir_, "core.json");
  EXPECT_FALSE(exists("core.json"));
}

}  // namespace
}  // namespace app
