/*
 * Tests data_dir, which finds, creates and checks the application's data directory, and the file
 * operations that work through the DataDir it returns. The fixture supplies home_ and an opened
 * dir_; the tests change XDG_DATA_HOME or the directory on disk and then call data_dir again to
 * see what it accepts, repairs or refuses. The last test goes further: it keeps the opened dir_,
 * swaps what lies at its path, and runs the key and pairing functions against it.
 */
#include "src/state/data_dir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "protocol/bytes.h"
#include "src/state/key_file.h"
#include "src/state/pinned.h"
#include "src/state/remembered.h"
#include "temp_data_home.h"
#include "result_matchers.h"

namespace app {
namespace {

using DataDirectory = TempDataHome;

TEST_F(DataDirectory, IsTheIdentifierUnderXdgDataHomeCreatedOwnerOnly) {
  EXPECT_EQ(dir_.path(), home_ / "org.dovrane.ostrel");
  EXPECT_TRUE(std::filesystem::is_directory(dir_.path()));
  EXPECT_EQ(mode(dir_.path()), 0700u);
}

// Neither a nor b exists under home_, so one call has to make the whole chain, and the parents it
// makes are owner-only too.
TEST_F(DataDirectory, CreatesMissingParentsAndTightensAnOpenDirectory) {
  ::setenv("XDG_DATA_HOME", (home_ / "a" / "b").c_str(), 1);
  protocol::Result<DataDir> dir = data_dir(kAppIdentifier);
  ASSERT_TRUE(dir.ok()) << dir.error();
  EXPECT_EQ(dir->path(), home_ / "a" / "b" / "org.dovrane.ostrel");
  EXPECT_EQ(mode(home_ / "a"), 0700u);
  // The directory exists by now, so these calls repair it. 0701 gives others a single search bit,
  // and even that has to go.
  for (unsigned loose : {0755u, 0777u, 0701u}) {
    ::chmod(dir->path().c_str(), loose);
    ASSERT_TRUE(data_dir(kAppIdentifier).ok());
    EXPECT_EQ(mode(dir->path()), 0700u) << loose;
  }
}

// The XDG rules treat an empty value as unset and a relative path as invalid, so both lead to
// HOME. HOME is set to home_ to keep the fallback inside the test's own tree.
TEST_F(DataDirectory, FallsBackToTheHomeDirectoryWithoutAnAbsoluteXdgDataHome) {
  ::setenv("HOME", home_.c_str(), 1);
  for (const char* xdg : {"", "relative/path"}) {
    ::setenv("XDG_DATA_HOME", xdg, 1);
    EXPECT_THAT(data_dir(kAppIdentifier), Succeeds(testing::Property(&DataDir::path, home_ / ".local" / "share" / "org.dovrane.ostrel"))) << xdg;
  }
  ::unsetenv("XDG_DATA_HOME");
  EXPECT_THAT(data_dir(kAppIdentifier), Succeeds(testing::Property(&DataDir::path, home_ / ".local" / "share" / "org.dovrane.ostrel")));
}

TEST_F(DataDirectory, ASymbolicLinkInItsPlaceIsRefused) {
  std::filesystem::create_directory(home_ / "elsewhere");
  // The real directory has to go first, since a link cannot be created under a name that is taken.
  std::filesystem::remove_all(dir_.path());
  std::filesystem::create_directory_symlink(home_ / "elsewhere", dir_.path());
  protocol::Result<DataDir> dir = data_dir(kAppIdentifier);
  // The link leads to an ordinary directory of the same user, so a check that followed links would
  // find nothing to refuse.
  ASSERT_FALSE(dir.ok());
  EXPECT_EQ(dir.error(), "the data directory " + dir_.path().string() + " is a symbolic link");
}

TEST_F(DataDirectory, ADirectoryOfAnotherUserIsRefusedAndLeftAsItIs) {
  // Giving a file to another user needs a privilege that an ordinary account lacks.
  if (!can_give_files_away()) GTEST_SKIP() << "no chown to another user here";
  ASSERT_EQ(::chown(dir_.path().c_str(), kOtherUser, kOtherUser), 0);
  ASSERT_EQ(::chmod(dir_.path().c_str(), 0777), 0);
  protocol::Result<DataDir> dir = data_dir(kAppIdentifier);
  ASSERT_FALSE(dir.ok());
  EXPECT_EQ(dir.error(), "the data directory " + dir_.path().string() + " belongs to another user");
  // On a directory of its own, data_dir would have tightened 0777 to 0700. The mode still being
  // 0777 shows that ownership is checked before anything is changed.
  EXPECT_EQ(mode(dir_.path()), 0777u);
}

TEST_F(DataDirectory, FailsWithTheSystemTextWhenItCannotBeCreated) {
  // A regular file where a parent directory is needed makes the creation fail with ENOTDIR, whose
  // system text is expected below.
  std::ofstream(home_ / "file") << "x";
  ::setenv("XDG_DATA_HOME", (home_ / "file").c_str(), 1);
  protocol::Result<DataDir> dir = data_dir(kAppIdentifier);
  ASSERT_FALSE(dir.ok());
  EXPECT_EQ(dir.error(), "Not a directory");
}

std::vector<std::string> names_in(const std::filesystem::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) names.push_back(entry.path().filename());
  // directory_iterator gives entries in no fixed order; sorting lets callers compare whole lists.
  std::sort(names.begin(), names.end());
  return names;
}

// A file that cannot be opened reads as empty, so the checks on size or content also catch a
// missing file.
std::string content_of(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Someone who can write the parent renames the checked directory away and puts
// another in its place, after the check and before the files are opened: every
// file operation still reaches the directory that was checked.
TEST_F(DataDirectory, FilesAreReachedInTheDirectoryThatWasCheckedAfterASwap) {
  // Differs from both mine and the keys written below, so a read that lands in the swapped-in
  // directory shows up as a wrong value.
  const std::string planted = "{\"id\":\"planted\",\"last_addr\":null,\"name\":null}";
  struct Case {
    const char* what;
    std::function<void()> before;  // in the checked directory
    // Runs after the swap, when dir_.path() names the planted directory.
    std::function<void()> act;
    std::function<void(const std::filesystem::path& checked)> check;
  };
  const Remembered mine{std::string(64, 'a'), std::nullopt, std::nullopt};
  const std::vector<Case> cases = {
      {"a key created", [] {}, [&] { ASSERT_TRUE(load_or_create_key(dir_, "device.key").ok()); },
       [](const std::filesystem::path& checked) { EXPECT_EQ(content_of(checked / "device.key").size(), 64u); }},
      {"an unusable key moved aside and replaced", [&] { write("owner.key", "not a key"); },
       [&] { ASSERT_TRUE(load_or_create_key(dir_, "owner.key").ok()); },
       [](const std::filesystem::path& checked) {
         std::vector<std::string> names = names_in(checked);
         // The old key is kept beside the new one. The plain name sorts first because it is a
         // prefix of the other.
         ASSERT_EQ(names.size(), 2u);
         EXPECT_EQ(names[0], "owner.key");
         EXPECT_TRUE(names[1].starts_with("owner.key.unusable-")) << names[1];
       }},
      {"a key read", [&] { write("epoch.key", std::string(64, 'b')); },
       [&] { EXPECT_EQ(protocol::to_hex(load_or_create_key(dir_, "epoch.key")->bytes), std::string(64, 'b')); },
       [](const std::filesystem::path&) {}},
      {"core.json written", [] {}, [&] { ASSERT_TRUE(save_remembered(dir_, mine).ok()); },
       [](const std::filesystem::path& checked) { EXPECT_EQ(names_in(checked), std::vector<std::string>{"core.json"}); }},
      {"core.json read", [&] { ASSERT_TRUE(save_remembered(dir_, mine).ok()); },
       [&] { EXPECT_EQ(load_remembered(dir_), mine); }, [](const std::filesystem::path&) {}},
      {"the pairing removed", [&] { ASSERT_TRUE(save_remembered(dir_, mine).ok()); }, [&] { remove_pairing(dir_); },
       [](const std::filesystem::path& checked) { EXPECT_TRUE(names_in(checked).empty()); }},
  };
  const std::filesystem::path checked = home_ / "checked";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.before();
    std::filesystem::rename(dir_.path(), checked);
    std::filesystem::create_directory(dir_.path());
    // device.key is not planted, so a key created in the wrong directory would appear as an extra
    // name in the check after act.
    for (const char* name : {"core.json", "owner.key", "epoch.key"}) std::ofstream(dir_ / name) << planted;

    // A failed ASSERT inside one of these lambdas leaves only that lambda, so the directory is
    // still put back for the next case.
    c.act();
    c.check(checked);
    EXPECT_EQ(names_in(dir_.path()), (std::vector<std::string>{"core.json", "epoch.key", "owner.key"}));
    EXPECT_EQ(content_of(dir_ / "core.json"), planted);

    // Back as it was: the checked directory, empty, in its place.
    std::filesystem::remove_all(dir_.path());
    // Only the entries are removed: the directory itself has to survive, because dir_ was opened
    // on it and serves the next case as well.
    for (const std::string& name : names_in(checked)) std::filesystem::remove(checked / name);
    std::filesystem::rename(checked, dir_.path());
  }
}

}  // namespace
}  // namespace app
