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

const std::string kLower = "00112233445566778899aabbccddeeff0123456789abcdef0011223344556677";
const std::string kUpper = "00112233445566778899AABBCCDDEEFF0123456789ABCDEF0011223344556677";

bool is_lower_hex_key(const std::string& text) {
  return text.size() == 64 && text.find_first_not_of("0123456789abcdef") == std::string::npos;
}

TEST_F(KeyFile, MissingFileGetsAFreshKeyWrittenOwnerOnly) {
  protocol::Result<protocol::Secret<32>> key = load_or_create_key(dir_, "device.key");
  ASSERT_TRUE(key.ok()) << key.error();
  EXPECT_EQ(read("device.key"), protocol::to_hex(key->bytes));
  EXPECT_TRUE(is_lower_hex_key(read("device.key")));
  EXPECT_EQ(mode(dir_ / "device.key"), 0600u);

  protocol::Result<protocol::Secret<32>> again = load_or_create_key(dir_, "device.key");
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(again->bytes, key->bytes);
  EXPECT_NE(load_or_create_key(dir_, "epoch.key")->bytes, key->bytes);
}

TEST_F(KeyFile, UsableFilesAreReadAndLeftAsTheyAre) {
  const std::string nbsp = "\xc2\xa0", ideographic_space = "\xe3\x80\x80";
  for (const std::string& content : {kLower, kUpper + "\n", kUpper + "\r\n", " \t" + kLower + " ",
                                     nbsp + kLower + ideographic_space}) {
    write("owner.key", content);
    protocol::Result<protocol::Secret<32>> key = load_or_create_key(dir_, "owner.key");
    ASSERT_TRUE(key.ok()) << key.error();
    EXPECT_EQ(protocol::to_hex(key->bytes), kLower) << content;
    EXPECT_EQ(read("owner.key"), content);
  }
}

TEST_F(KeyFile, UnusableFilesAreReplacedByANewKey) {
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
  };
  for (const auto& c : cases) {
    write("device.key", c.content);
    protocol::Result<protocol::Secret<32>> key = load_or_create_key(dir_, "device.key");
    ASSERT_TRUE(key.ok()) << c.what << ": " << key.error();
    EXPECT_EQ(read("device.key"), protocol::to_hex(key->bytes)) << c.what;
    EXPECT_NE(protocol::to_hex(key->bytes), kLower) << c.what;
    EXPECT_EQ(mode(dir_ / "device.key"), 0600u) << c.what;
  }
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
