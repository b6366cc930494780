#include "src/state/state_file.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "temp_data_home.h"

namespace app {
namespace {

using StateFile = TempDataHome;

std::vector<std::string> names_in(const std::filesystem::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

TEST_F(StateFile, WriteReplacesTheWholeContentOwnerOnly) {
  write("core.json", std::string(1000, 'x'));
  ::chmod((dir_ / "core.json").c_str(), 0644);
  ASSERT_TRUE(write_state_file(dir_ / "core.json", "{}").ok());
  EXPECT_EQ(read("core.json"), "{}");
  EXPECT_EQ(mode(dir_ / "core.json"), 0600u);
  EXPECT_EQ(names_in(dir_), std::vector<std::string>{"core.json"});
  EXPECT_EQ(read_state_file(dir_ / "core.json").value(), "{}");
}

TEST_F(StateFile, AFailedWriteLeavesTheOldFileAndNoTemporaryFile) {
  // A directory cannot be replaced by a file: the rename fails after the new
  // content was written out in full.
  std::filesystem::create_directory(dir_ / "pinned.json");
  std::ofstream(dir_ / "pinned.json" / "old") << "old";
  protocol::Status written = write_state_file(dir_ / "pinned.json", "new");
  ASSERT_FALSE(written.ok());
  EXPECT_EQ(written.error(), "Is a directory");
  EXPECT_EQ(names_in(dir_), std::vector<std::string>{"pinned.json"});
  EXPECT_EQ(names_in(dir_ / "pinned.json"), std::vector<std::string>{"old"});
}

TEST_F(StateFile, AWriterKilledMidwayLeavesTheOldOrTheNewContentWhole) {
  const std::string old_content = "{\"id\":\"old\"}";
  const std::string new_content(64 << 20, 'n');
  for (int delay_ms : {0, 5, 20}) {
    write("core.json", old_content);
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      (void)write_state_file(dir_ / "core.json", new_content);
      ::_exit(0);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms));
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    const std::string now = read("core.json");
    EXPECT_TRUE(now == old_content || now == new_content) << delay_ms << " ms: " << now.size() << " bytes";
  }
}

TEST_F(StateFile, CreateNeverReplacesAnExistingFile) {
  ASSERT_TRUE(create_state_file(dir_ / "device.key", "first").ok());
  protocol::Status second = create_state_file(dir_ / "device.key", "second");
  ASSERT_FALSE(second.ok());
  EXPECT_EQ(second.error(), "File exists");
  EXPECT_EQ(read("device.key"), "first");
  EXPECT_EQ(names_in(dir_), std::vector<std::string>{"device.key"});
}

TEST_F(StateFile, ReadingAMissingFileFailsAndRemoveIgnoresIt) {
  EXPECT_EQ(read_state_file(dir_ / "core.json").error(), "No such file or directory");
  remove_state_file(dir_ / "core.json");
  write("core.json", "x");
  remove_state_file(dir_ / "core.json");
  EXPECT_FALSE(exists("core.json"));
}

}  // namespace
}  // namespace app
