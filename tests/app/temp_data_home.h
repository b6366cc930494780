// A test fixture that points XDG_DATA_HOME at a fresh temporary folder and
// removes it afterwards, so every test starts without state files.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "src/state/data_dir.h"

namespace app {

class TempDataHome : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "ostrel-test-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    home_ = pattern;
    ::setenv("XDG_DATA_HOME", home_.c_str(), 1);
    protocol::Result<std::filesystem::path> made = data_dir(kAppIdentifier);
    ASSERT_TRUE(made.ok()) << made.error();
    dir_ = made.value();
  }
  void TearDown() override {
    std::error_code ec;
    std::filesystem::permissions(home_, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ec);
    std::filesystem::remove_all(home_, ec);
  }

  std::string read(const std::string& name) const {
    std::ifstream in(dir_ / name, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  void write(const std::string& name, const std::string& content) const {
    std::ofstream(dir_ / name, std::ios::binary | std::ios::trunc) << content;
  }
  bool exists(const std::string& name) const { return std::filesystem::exists(dir_ / name); }
  unsigned mode(const std::filesystem::path& path) const {
    struct stat st{};
    ::stat(path.c_str(), &st);
    return st.st_mode & 07777;
  }

  std::filesystem::path home_;
  std::filesystem::path dir_;
};

}  // namespace app
