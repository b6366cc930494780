#include "src/shell/website_data.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace app {
namespace {

namespace fs = std::filesystem;

void write(const fs::path& file, const std::string& text) {
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << text;
}

std::string read(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class LegacyWebsiteData : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string dir = (fs::temp_directory_path() / "ostrel-webdata-XXXXXX").string();
    ASSERT_NE(::mkdtemp(dir.data()), nullptr);
    root_ = dir;
    paths_ = {(root_ / "state" / "id").string(), (root_ / "cache" / "id").string(),
              (root_ / "data" / "id").string()};
    legacy_ = paths_.legacy;
    data_ = paths_.data;
    cache_ = paths_.cache;
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(root_, ec);
  }
  // What an earlier version left beside the keys.
  void plant_legacy() {
    write(legacy_ / "device.key", "key");
    write(legacy_ / "localstorage" / "ostrel_localhost_0.localstorage", "theme=dark");
    write(legacy_ / "storage" / "salt", "salt");
    write(legacy_ / "hsts-storage.sqlite", "hsts");
    fs::create_directories(legacy_ / "mediakeys" / "v1");
  }
  fs::path moved_to(const LegacyEntry& entry) const { return (entry.cache ? cache_ : data_) / entry.name; }

  fs::path root_, legacy_, data_, cache_;
  WebsiteDataPaths paths_;
};

TEST_F(LegacyWebsiteData, MovesOutOfTheDataDirectoryOnce) {
  plant_legacy();
  move_legacy_website_data(paths_);
  for (const LegacyEntry& entry : kLegacyWebsiteData) {
    EXPECT_FALSE(fs::exists(legacy_ / entry.name)) << entry.name;
    EXPECT_TRUE(fs::exists(moved_to(entry))) << entry.name;
  }
  const fs::path settings = data_ / "localstorage" / "ostrel_localhost_0.localstorage";
  EXPECT_EQ(read(settings), "theme=dark");
  EXPECT_EQ(read(cache_ / "hsts-storage.sqlite"), "hsts");
  EXPECT_EQ(read(legacy_ / "device.key"), "key");  // the app's own files stay
  EXPECT_EQ(fs::status(data_).permissions() & fs::perms::all, fs::perms::owner_all);

  // A later start finds nothing to move, and what is in place stays.
  write(settings, "theme=light");
  move_legacy_website_data(paths_);
  EXPECT_EQ(read(settings), "theme=light");
}

TEST_F(LegacyWebsiteData, NeverOverwritesWhatIsInPlace) {
  plant_legacy();
  write(data_ / "localstorage" / "ostrel_localhost_0.localstorage", "theme=light");
  move_legacy_website_data(paths_);
  EXPECT_EQ(read(data_ / "localstorage" / "ostrel_localhost_0.localstorage"), "theme=light");
  EXPECT_EQ(read(legacy_ / "localstorage" / "ostrel_localhost_0.localstorage"), "theme=dark");  // nothing lost
  EXPECT_TRUE(fs::exists(data_ / "storage"));  // the others moved all the same
}

TEST_F(LegacyWebsiteData, NothingToMoveMakesNoFolder) {
  write(legacy_ / "device.key", "key");
  move_legacy_website_data(paths_);
  EXPECT_FALSE(fs::exists(data_));
  EXPECT_FALSE(fs::exists(cache_));
}

unsigned mode(const fs::path& path) {
  struct stat st{};
  return ::lstat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// Another user's links in the data directory (a shared XDG_DATA_HOME): none is moved
// into the owner's folders, and none makes the owner's process write where it points.
TEST_F(LegacyWebsiteData, NeverMovesALink) {
  const fs::path theirs = root_ / "theirs";
  write(theirs / "ostrel_localhost_0.localstorage", "planted");
  fs::create_directories(legacy_);
  fs::create_directory_symlink(theirs, legacy_ / "localstorage");
  fs::create_symlink(root_ / "where-she-chose.sqlite", legacy_ / "hsts-storage.sqlite");  // dangling
  write(legacy_ / "storage" / "salt", "salt");
  move_legacy_website_data(paths_);
  EXPECT_FALSE(fs::exists(fs::symlink_status(data_ / "localstorage")));
  EXPECT_FALSE(fs::exists(fs::symlink_status(cache_ / "hsts-storage.sqlite")));
  EXPECT_TRUE(fs::is_symlink(legacy_ / "localstorage"));  // left where it was
  EXPECT_TRUE(fs::is_symlink(legacy_ / "hsts-storage.sqlite"));
  EXPECT_FALSE(fs::exists(fs::symlink_status(root_ / "where-she-chose.sqlite")));
  EXPECT_EQ(read(data_ / "storage" / "salt"), "salt");  // the owner's own moved all the same
}

// A state or cache folder that is a link (or, where files can be given away, another
// user's) is not the owner's: nothing moves there and the web view does not use it.
TEST_F(LegacyWebsiteData, FoldersThatAreNotTheOwnersAreNotUsed) {
  plant_legacy();
  const fs::path elsewhere = root_ / "elsewhere";
  fs::create_directories(elsewhere);
  fs::create_directories(data_.parent_path());
  fs::create_directory_symlink(elsewhere, data_);
  move_legacy_website_data(paths_);
  EXPECT_TRUE(fs::is_empty(elsewhere));
  EXPECT_TRUE(fs::exists(legacy_ / "localstorage"));
  EXPECT_TRUE(fs::exists(cache_ / "hsts-storage.sqlite"));  // the cache folder is the owner's
  protocol::Status owned = own_website_folders(paths_);
  ASSERT_FALSE(owned.ok());
  EXPECT_EQ(owned.error(), "the web view's folder " + data_.string() + " is a symbolic link");

  fs::remove(data_);
  fs::create_directories(data_);
  if (::geteuid() == 0 && ::chown(data_.c_str(), 65534, 65534) == 0) {
    owned = own_website_folders(paths_);
    ASSERT_FALSE(owned.ok());
    EXPECT_EQ(owned.error(), "the web view's folder " + data_.string() + " belongs to another user");
    move_legacy_website_data(paths_);
    EXPECT_TRUE(fs::exists(legacy_ / "localstorage"));
  }
}

// Made on a fresh start, or found looser: owner-only.
TEST_F(LegacyWebsiteData, FoldersAreOwnerOnly) {
  const mode_t old = ::umask(022);
  ASSERT_TRUE(own_website_folders(paths_).ok());
  ::umask(old);
  EXPECT_EQ(mode(data_), 0700u);
  EXPECT_EQ(mode(cache_), 0700u);
  ASSERT_EQ(::chmod(cache_.c_str(), 0755), 0);
  ASSERT_TRUE(own_website_folders(paths_).ok());
  EXPECT_EQ(mode(cache_), 0700u);
}

TEST(WebsiteDataPaths, StateAndCacheFoldersNamedByTheApp) {
  WebsiteDataPaths paths = website_data_paths("org.dovrane.ostrel");
  EXPECT_EQ(paths.data, (fs::path(g_get_user_state_dir()) / "org.dovrane.ostrel").string());
  EXPECT_EQ(paths.cache, (fs::path(g_get_user_cache_dir()) / "org.dovrane.ostrel").string());
  EXPECT_EQ(paths.legacy, (fs::path(g_get_user_data_dir()) / "org.dovrane.ostrel").string());
}

}  // namespace
}  // namespace app
