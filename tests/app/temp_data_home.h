// A test fixture that points XDG_DATA_HOME at a fresh temporary folder and
// removes it afterwards, so every test starts without state files.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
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
    protocol::Result<DataDir> made = data_dir(kAppIdentifier);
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

  // Runs `work` as a user whom file modes bind: in this process, or when it
  // runs as root, in a child that hands the temporary folder to `kNobody` and
  // becomes that user. Gives what `work` gives; skip the test first unless
  // can_run_unprivileged().
  bool can_run_unprivileged() const { return ::geteuid() != 0 || can_give_files_away(); }
  std::string as_unprivileged(const std::function<std::string()>& work) const {
    if (::geteuid() != 0) return work();
    int out[2];
    if (::pipe(out) != 0) return "no pipe";
    pid_t child = ::fork();
    if (child == 0) {
      ::close(out[0]);
      std::string said = "could not become another user";
      bool handed = ::lchown(home_.c_str(), kNobody, kNobody) == 0;
      for (const auto& entry : std::filesystem::recursive_directory_iterator(home_))
        handed = handed && ::lchown(entry.path().c_str(), kNobody, kNobody) == 0;
      if (handed && ::setgid(kNobody) == 0 && ::setuid(kNobody) == 0) said = work();
      (void)!::write(out[1], said.data(), said.size());
      ::_exit(0);
    }
    ::close(out[1]);
    std::string said;
    char buf[256];
    for (ssize_t n; (n = ::read(out[0], buf, sizeof buf)) > 0;) said.append(buf, static_cast<size_t>(n));
    ::close(out[0]);
    ::waitpid(child, nullptr, 0);
    return said;
  }

  // A user other than the one running the tests (files are given to it with
  // chown, which only root may do, and root inside a user namespace only to the
  // users that namespace maps).
  static constexpr uid_t kOtherUser = 12345;
  static constexpr uid_t kNobody = 65534;
  // Tried on a file of its own: whether a file can be given to kOtherUser and kNobody.
  bool can_give_files_away() const {
    const std::filesystem::path probe = home_ / "chown-probe";
    std::ofstream(probe) << "";
    const bool given = ::chown(probe.c_str(), kOtherUser, kOtherUser) == 0 &&
                       ::chown(probe.c_str(), kNobody, kNobody) == 0;
    std::error_code ec;
    std::filesystem::remove(probe, ec);
    return given;
  }

  std::filesystem::path home_;
  DataDir dir_;
};

}  // namespace app
