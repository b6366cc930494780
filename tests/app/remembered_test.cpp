/*
 * Fixes the text form of core.json and what its reader accepts. The tests save through
 * save_remembered and compare the raw text, or plant raw text, links and directories and ask
 * load_remembered. The reader has one answer for every kind of bad file, the same empty result as
 * for a missing one.
 */
#include "src/state/remembered.h"

#include <gtest/gtest.h>

#include "temp_data_home.h"

namespace app {
namespace {

using RememberedFile = TempDataHome;

const std::string kId = "00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff";

TEST_F(RememberedFile, IsWrittenCompactWithAllThreeKeysInOrder) {
  ASSERT_TRUE(save_remembered(dir_, Remembered{kId, std::nullopt, std::nullopt}).ok());
  EXPECT_EQ(read("core.json"), "{\"id\":\"" + kId + "\",\"last_addr\":null,\"name\":null}");
  EXPECT_EQ(mode(dir_ / "core.json"), 0600u);

  const Remembered full{"AB", "[fe80::1]:7443", "lab \"core\" \\ \t\x01 caf\xc3\xa9/x"};
  ASSERT_TRUE(save_remembered(dir_, full).ok());
  EXPECT_EQ(read("core.json"),
            "{\"id\":\"AB\",\"last_addr\":\"[fe80::1]:7443\",\"name\":\"lab \\\"core\\\" \\\\ \\t\\u0001 caf\xc3\xa9/x\"}");
  EXPECT_EQ(load_remembered(dir_), full);
}

TEST_F(RememberedFile, ReadsWhatTheReaderAcceptsAndCountsTheRestAsAbsent) {
  const Remembered plain{"ab", std::nullopt, std::nullopt};
  const Remembered addressed{"ab", "10.0.0.5:7443", "core"};
  // Member order and unknown members do not matter, even when an unknown one repeats, and a
  // missing or null address or name is simply unset. A missing id, a repeated known member, a
  // wrong type, invalid UTF-8, or anything but whitespace after the object makes the whole file
  // absent.
  const struct {
    std::string text;
    std::optional<Remembered> expected;
  } cases[] = {
      {R"({"id":"ab","last_addr":"10.0.0.5:7443","name":"core"})", addressed},
      {" \r\n\t{\"name\":\"core\",\"id\":\"ab\",\"last_addr\":\"10.0.0.5:7443\"}\n", addressed},
      {R"({"id":"ab"})", plain},
      {R"({"id":"ab","last_addr":null,"name":null,"extra":[1,{"x":2}],"extra":3})", plain},
      {R"({"last_addr":"10.0.0.5:7443","name":"core"})", std::nullopt},
      {R"({"id":"ab"} x)", std::nullopt},
      {R"({"id":"ab"}{})", std::nullopt},
      {R"({"id":"ab","id":"cd"})", std::nullopt},
      {R"({"id":"ab","name":null,"name":"x"})", std::nullopt},
      {R"({"id":null})", std::nullopt},
      {R"({"id":5})", std::nullopt},
      {R"({"id":"ab","last_addr":7443})", std::nullopt},
      {R"({"id":"ab","name":false})", std::nullopt},
      {R"(["ab",null,null])", std::nullopt},
      {R"("ab")", std::nullopt},
      {"{\"id\":\"a\xff\"}", std::nullopt},
      {"", std::nullopt},
      {"{\"id\":\"ab\"", std::nullopt},
  };
  for (const auto& c : cases) {
    write("core.json", c.text);
    EXPECT_EQ(load_remembered(dir_), c.expected) << c.text;
  }
}

TEST_F(RememberedFile, ALinkedOrOverlongFileIsAbsent) {
  const std::string good = "{\"id\":\"" + kId + "\"}";
  std::ofstream(home_ / "elsewhere") << good;
  // The link's target holds valid text, so the link itself is the only ground for refusing it.
  std::filesystem::create_symlink(home_ / "elsewhere", dir_ / "core.json");
  EXPECT_EQ(load_remembered(dir_), std::nullopt);
  // The link has to go first, because the fixture's write would follow it and fill the target
  // instead.
  std::filesystem::remove(dir_ / "core.json");
  // Whitespace after the object is accepted on its own, so only the length, 64 KiB plus the
  // object, can cause the refusal.
  write("core.json", good + std::string(64 * 1024, ' '));
  EXPECT_EQ(load_remembered(dir_), std::nullopt);
}

TEST_F(RememberedFile, AMissingFileIsAbsentAndAFailedSaveGivesTheSystemText) {
  EXPECT_EQ(load_remembered(dir_), std::nullopt);
  // A non-empty directory under the file's name makes the save fail and also cannot be read as a
  // file.
  std::filesystem::create_directories(dir_ / "core.json" / "x");
  protocol::Status saved = save_remembered(dir_, Remembered{kId, std::nullopt, std::nullopt});
  ASSERT_FALSE(saved.ok());
  EXPECT_EQ(saved.error(), "Is a directory");
  EXPECT_EQ(load_remembered(dir_), std::nullopt);
}

}  // namespace
}  // namespace app
