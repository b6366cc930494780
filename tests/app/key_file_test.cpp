/*
 * Exercises load_or_create_key against real files in a temporary directory: each test puts
 * something under a key's name, or nothing, calls the function, then compares the returned key
 * with what is on disk. A missing file gets a new key, a readable one is used unchanged, and one
 * with unusable content is moved aside first. Links, special files, foreign files and system
 * failures end in an error text with nothing replaced. The last test repeats the creation from
 * many threads at once.
 */
#include "src/state/key_file.h"

#include <gtest/gtest.h>

#include <set>
#include <thread>
#include <vector>

#include "protocol/bytes.h"
#include "temp_data_home.h"

namespace app {
namespace {

using KeyFile = TempDataHome;

// Both constants spell the same 32 bytes, so a key read from either must print as kLower.
const std::string kLower = "00112233445566778899aabbccddeeff0123456789abcdef0011223344556677";
const std::string kUpper = "00112233445566778899AABBCCDDEEFF0123456789ABCDEF0011223344556677";

// The size test comes with the digit test because find_first_not_of alone would accept an empty
// text.
bool is_lower_hex_key(const std::string& text) {
  return text.size() == 64 && text.find_first_not_of("0123456789abcdef") == std::string::npos;
}

// The names in `dir` that start with `prefix`.
std::vector<std::filesystem::path> entries_starting(const std::filesystem::path& dir, const std::string& prefix) {
  std::vector<std::filesystem::path> found;
  // Searching backwards from position 0 can match only at position 0, so this is a prefix test
  // that does not scan the whole name.
  for (const auto& entry : std::filesystem::directory_iterator(dir))
    if (entry.path().filename().string().rfind(prefix, 0) == 0) found.push_back(entry.path());
  return found;
}

TEST_F(KeyFile, MissingFileGetsAFreshKeyWrittenOwnerOnly) {
  protocol::Result<protocol::Secret<32>> key = load_or_create_key(dir_, "device.key");
  ASSERT_TRUE(key.ok()) << key.error();
  EXPECT_EQ(read("device.key"), protocol::to_hex(key->bytes));
  EXPECT_TRUE(is_lower_hex_key(read("device.key")));
  EXPECT_EQ(mode(dir_ / "device.key"), 0600u);

  protocol::Result<protocol::Secret<32>> again = load_or_create_key(dir_, "device.key");
  ASSERT_TRUE(again.ok());
  // The second call must read the stored key. Creating another one would change the app's identity
  // at every start.
  EXPECT_EQ(again->bytes, key->bytes);
  EXPECT_NE(load_or_create_key(dir_, "epoch.key")->bytes, key->bytes);
}

TEST_F(KeyFile, UsableFilesAreReadAndLeftAsTheyAre) {
  // Two white space characters outside ASCII, written as their UTF-8 bytes, to show that trimming
  // is not limited to ASCII.
  const std::string nbsp = "\xc2\xa0", ideographic_space = "\xe3\x80\x80";
  for (const std::string& content : {kLower, kUpper + "\n", kUpper + "\r\n", " \t" + kLower + " ",
                                     nbsp + kLower + ideographic_space}) {
    write("owner.key", content);
    protocol::Result<protocol::Secret<32>> key = load_or_create_key(dir_, "owner.key");
    ASSERT_TRUE(key.ok()) << key.error();
    EXPECT_EQ(protocol::to_hex(key->bytes), kLower) << content;
    // The file keeps its own case and white space, byte for byte; only the key in memory is
    // normalised.
    EXPECT_EQ(read("owner.key"), content);
  }
}

TEST_F(KeyFile, UnusableFilesAreMovedAsideAndReplacedByANewKey) {
  // Each row spoils a good key in one way. The last has 64 digits and 65,536 spaces, 65,600 bytes
  // in all: trimmed it would be a good key, so only its size rules it out.
  const struct {
    const char* what;
    std::string content;
  } cases[] = {
      {"62 digits", kLower.substr(0, 62)},
      {"66 digits", kLower + "00"},
      {"odd length", kLower + "0"},
      {"not hexadecimal", kLower.substr(0, 63) + "g"},
      {"inner white space", kLower.substr(0, 32) + " " + kLower.substr(32)},
      {"not UTF-8", kLower + "\xff"},
      {"empty", ""},
      {"longer than 64 KiB", kLower + std::string(64 * 1024, ' ')},
  };
  for (const auto& c : cases) {
    // The wide mode set after writing makes the 0600 checks below meaningful for the new file and
    // for the one moved aside.
    write("device.key", c.content);
    ::chmod((dir_ / "device.key").c_str(), 0644);
    protocol::Result<protocol::Secret<32>> key = load_or_create_key(dir_, "device.key");
    ASSERT_TRUE(key.ok()) << c.what << ": " << key.error();
    EXPECT_EQ(read("device.key"), protocol::to_hex(key->bytes)) << c.what;
    EXPECT_NE(protocol::to_hex(key->bytes), kLower) << c.what;
    EXPECT_EQ(mode(dir_ / "device.key"), 0600u) << c.what;
    // The old bytes are kept, owner-only, beside the new key.
    auto aside = entries_starting(dir_.path(), "device.key.unusable-");
    ASSERT_EQ(aside.size(), 1u) << c.what;
    EXPECT_EQ(read(aside[0].filename()), c.content) << c.what;
    EXPECT_EQ(mode(aside[0]), 0600u) << c.what;
    // Without this the next row would find two files set aside and fail the count of one.
    std::filesystem::remove(aside[0]);
  }
}

TEST_F(KeyFile, AFileThatCannotBeReadFailsTheCallAndStaysAsItIs) {
  // Root passes over permission bits, so mode 0 stops the read only in a process without that
  // privilege.
  if (!can_run_unprivileged()) GTEST_SKIP() << "root that can become no other user reads any file";
  write("owner.key", kLower);
  ::chmod((dir_ / "owner.key").c_str(), 0);
  const std::string said = as_unprivileged([&] {
    protocol::Result<protocol::Secret<32>> key = load_or_create_key(dir_, "owner.key");
    return key.ok() ? "loaded " + protocol::to_hex(key->bytes) : key.error();
  });
  EXPECT_EQ(said, "Permission denied");
  ::chmod((dir_ / "owner.key").c_str(), 0600);
  EXPECT_EQ(read("owner.key"), kLower);
  EXPECT_TRUE(entries_starting(dir_.path(), "owner.key.").empty());
}

TEST_F(KeyFile, OnlyTheOwnersOwnRegularFileIsRead) {
  // A good key elsewhere, linked in.
  std::ofstream(home_ / "planted") << kUpper;
  std::filesystem::create_symlink(home_ / "planted", dir_ / "device.key");
  const std::string device = (dir_ / "device.key").string();
  protocol::Result<protocol::Secret<32>> linked = load_or_create_key(dir_, "device.key");
  ASSERT_FALSE(linked.ok());
  EXPECT_EQ(linked.error(), device + " is a symbolic link");
  EXPECT_TRUE(std::filesystem::is_symlink(dir_ / "device.key"));
  EXPECT_EQ(read("device.key"), kUpper);

  // Opening a FIFO for reading normally blocks until a writer appears, and none comes here, so the
  // call must refuse it without waiting.
  ASSERT_EQ(::mkfifo((dir_ / "epoch.key").c_str(), 0600), 0);
  protocol::Result<protocol::Secret<32>> fifo = load_or_create_key(dir_, "epoch.key");
  ASSERT_FALSE(fifo.ok());
  EXPECT_EQ(fifo.error(), (dir_ / "epoch.key").string() + " is not a regular file");

  // Skipping returns from the test at this point; the link and FIFO checks above have already run.
  if (!can_give_files_away()) GTEST_SKIP() << "no chown to another user here";
  write("owner.key", kLower);
  ASSERT_EQ(::chown((dir_ / "owner.key").c_str(), kOtherUser, kOtherUser), 0);
  protocol::Result<protocol::Secret<32>> foreign = load_or_create_key(dir_, "owner.key");
  ASSERT_FALSE(foreign.ok());
  EXPECT_EQ(foreign.error(), (dir_ / "owner.key").string() + " belongs to another user");
  EXPECT_EQ(read("owner.key"), kLower);
  EXPECT_TRUE(entries_starting(dir_.path(), "owner.key.").empty());
}

TEST_F(KeyFile, AKeyThatCannotBeWrittenFailsWithTheSystemText) {
  // A directory in the key's place can be neither read as a key nor replaced.
  std::filesystem::create_directory(dir_ / "epoch.key");
  std::ofstream(dir_ / "epoch.key" / "inside") << "x";
  protocol::Result<protocol::Secret<32>> key = load_or_create_key(dir_, "epoch.key");
  ASSERT_FALSE(key.ok());
  EXPECT_EQ(key.error(), "Is a directory");
}

TEST_F(KeyFile, TasksCreatingTheSameKeyAtOnceAllGetTheKeyOnDisk) {
  for (int round = 0; round < 20; ++round) {
    std::filesystem::remove(dir_ / "device.key");
    // One element per thread, sized beforehand, so the threads write without a lock and nothing is
    // reallocated under them.
    std::vector<std::string> seen(8);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < seen.size(); ++i)
      threads.emplace_back([&, i] { seen[i] = protocol::to_hex(load_or_create_key(dir_, "device.key")->bytes); });
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(std::set<std::string>(seen.begin(), seen.end()), std::set<std::string>{read("device.key")});
  }
}

}  // namespace
}  // namespace app
