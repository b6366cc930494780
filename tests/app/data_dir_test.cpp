#include "src/state/data_dir.h"

#include <gtest/gtest.h>

#include "temp_data_home.h"
#include "result_matchers.h"

namespace app {
namespace {

using DataDir = TempDataHome;

TEST_F(DataDir, IsTheIdentifierUnderXdgDataHomeCreatedOwnerOnly) {
  EXPECT_EQ(dir_, home_ / "org.dovrane.ostrel");
  EXPECT_TRUE(std::filesystem::is_directory(dir_));
  EXPECT_EQ(mode(dir_), 0700u);
}

TEST_F(DataDir, CreatesMissingParentsAndTightensAnOpenDirectory) {
  ::setenv("XDG_DATA_HOME", (home_ / "a" / "b").c_str(), 1);
  protocol::Result<std::filesystem::path> dir = data_dir(kAppIdentifier);
  ASSERT_TRUE(dir.ok()) << dir.error();
  EXPECT_EQ(dir.value(), home_ / "a" / "b" / "org.dovrane.ostrel");
  EXPECT_EQ(mode(home_ / "a"), 0700u);
  for (unsigned loose : {0755u, 0777u, 0701u}) {
    ::chmod(dir->c_str(), loose);
    ASSERT_TRUE(data_dir(kAppIdentifier).ok());
    EXPECT_EQ(mode(dir.value()), 0700u) << loose;
  }
}

TEST_F(DataDir, FallsBackToTheHomeDirectoryWithoutAnAbsoluteXdgDataHome) {
  ::setenv("HOME", home_.c_str(), 1);
  for (const char* xdg : {"", "relative/path"}) {
    ::setenv("XDG_DATA_HOME", xdg, 1);
    EXPECT_THAT(data_dir(kAppIdentifier), Succeeds(home_ / ".local" / "share" / "org.dovrane.ostrel")) << xdg;
  }
  ::unsetenv("XDG_DATA_HOME");
  EXPECT_THAT(data_dir(kAppIdentifier), Succeeds(home_ / ".local" / "share" / "org.dovrane.ostrel"));
}

TEST_F(DataDir, ASymbolicLinkInItsPlaceIsRefused) {
  std::filesystem::create_directory(home_ / "elsewhere");
  std::filesystem::remove_all(dir_);
  std::filesystem::create_directory_symlink(home_ / "elsewhere", dir_);
  protocol::Result<std::filesystem::path> dir = data_dir(kAppIdentifier);
  ASSERT_FALSE(dir.ok());
  EXPECT_EQ(dir.error(), "the data directory " + dir_.string() + " is a symbolic link");
}

TEST_F(DataDir, ADirectoryOfAnotherUserIsRefusedAndLeftAsItIs) {
  if (!can_give_files_away()) GTEST_SKIP() << "no chown to another user here";
  ASSERT_EQ(::chown(dir_.c_str(), kOtherUser, kOtherUser), 0);
  ASSERT_EQ(::chmod(dir_.c_str(), 0777), 0);
  protocol::Result<std::filesystem::path> dir = data_dir(kAppIdentifier);
  ASSERT_FALSE(dir.ok());
  EXPECT_EQ(dir.error(), "the data directory " + dir_.string() + " belongs to another user");
  EXPECT_EQ(mode(dir_), 0777u);
}

TEST_F(DataDir, FailsWithTheSystemTextWhenItCannotBeCreated) {
  std::ofstream(home_ / "file") << "x";
  ::setenv("XDG_DATA_HOME", (home_ / "file").c_str(), 1);
  protocol::Result<std::filesystem::path> dir = data_dir(kAppIdentifier);
  ASSERT_FALSE(dir.ok());
  EXPECT_EQ(dir.error(), "Not a directory");
}

}  // namespace
}  // namespace app
