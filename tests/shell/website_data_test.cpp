#include "src/shell/website_data.h"

#include <gtest/gtest.h>
#include <stdlib.h>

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
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(root_, ec);
  }
  // What an earlier version left beside the keys.
  void plant_legacy() {
    write(legacy_ / "device.key", "key");
    write(legacy_ / "storage" / "salt" / "origin" / "LocalStorage" / "localstorage.sqlite3", "theme=dark");
    write(legacy_ / "hsts-storage.sqlite", "hsts");
    fs::create_directories(legacy_ / "mediakeys");
  }

  fs::path root_, legacy_, data_;
  WebsiteDataPaths paths_;
};

TEST_F(LegacyWebsiteData, MovesOutOfTheDataDirectoryOnce) {
  plant_legacy();
  move_legacy_website_data(paths_);
  for (const char* name : kLegacyWebsiteData) {
    EXPECT_FALSE(fs::exists(legacy_ / name)) << name;
    EXPECT_TRUE(fs::exists(data_ / name)) << name;
  }
  EXPECT_EQ(read(data_ / "storage" / "salt" / "origin" / "LocalStorage" / "localstorage.sqlite3"), "theme=dark");
  EXPECT_EQ(read(legacy_ / "device.key"), "key");  // the app's own files stay
  EXPECT_EQ(fs::status(data_).permissions() & fs::perms::all, fs::perms::owner_all);

  // A later start finds nothing to move, and what is in place stays.
  write(data_ / "storage" / "salt" / "origin" / "LocalStorage" / "localstorage.sqlite3", "theme=light");
  move_legacy_website_data(paths_);
  EXPECT_EQ(read(data_ / "storage" / "salt" / "origin" / "LocalStorage" / "localstorage.sqlite3"), "theme=light");
}

TEST_F(LegacyWebsiteData, NeverOverwritesWhatIsInPlace) {
  plant_legacy();
  write(data_ / "storage" / "kept", "new");
  move_legacy_website_data(paths_);
  EXPECT_EQ(read(data_ / "storage" / "kept"), "new");
  EXPECT_FALSE(fs::exists(data_ / "storage" / "salt"));
  EXPECT_TRUE(fs::exists(legacy_ / "storage" / "salt"));  // nothing lost
  EXPECT_TRUE(fs::exists(data_ / "hsts-storage.sqlite"));
}

TEST_F(LegacyWebsiteData, NothingToMoveMakesNoFolder) {
  write(legacy_ / "device.key", "key");
  move_legacy_website_data(paths_);
  EXPECT_FALSE(fs::exists(data_));
}

TEST(WebsiteDataPaths, StateAndCacheFoldersNamedByTheApp) {
  WebsiteDataPaths paths = website_data_paths("org.dovrane.ostrel");
  EXPECT_EQ(paths.data, (fs::path(g_get_user_state_dir()) / "org.dovrane.ostrel").string());
  EXPECT_EQ(paths.cache, (fs::path(g_get_user_cache_dir()) / "org.dovrane.ostrel").string());
  EXPECT_EQ(paths.legacy, (fs::path(g_get_user_data_dir()) / "org.dovrane.ostrel").string());
}

}  // namespace
}  // namespace app
