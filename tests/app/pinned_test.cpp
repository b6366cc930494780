/*
 * Saves, loads and removes the pinned key pair as a real file in a temporary data directory. The
 * tests write through save_pinned or the fixture's raw write and look at the outcome through
 * load_pinned or the raw text, so both the form on disk and the reader's tolerance are held fixed.
 * The last test adds core.json, because remove_pairing deletes it along with pinned.json.
 */
#include "src/state/pinned.h"

#include <gtest/gtest.h>

#include "src/state/remembered.h"
#include "temp_data_home.h"

namespace app {
namespace {

using PinnedFile = TempDataHome;

// The bytes follow opposite patterns, so swapped, shifted or cut keys compare unequal: ed25519
// counts up from 0, ml_dsa_65 counts down from 255 and starts again at 255 at index 256.
protocol::CorePublic keys_of(size_t ed_len, size_t ml_len) {
  protocol::CorePublic keys;
  for (size_t i = 0; i < ed_len; ++i) keys.ed25519.push_back(static_cast<std::uint8_t>(i));
  for (size_t i = 0; i < ml_len; ++i) keys.ml_dsa_65.push_back(static_cast<std::uint8_t>(255 - i % 256));
  return keys;
}

TEST_F(PinnedFile, RoundTripsTheCompactText) {
  const protocol::CorePublic keys = keys_of(32, 1952);
  ASSERT_TRUE(save_pinned(dir_, keys).ok());
  const std::string text = read("pinned.json");
  // 32 bytes make 64 hex digits and 1952 make 3904; the other 29 characters are the member names,
  // quotes and punctuation.
  EXPECT_EQ(text.size(), 3997u);
  EXPECT_EQ(text, "{\"ed25519\":\"" + protocol::to_hex(keys.ed25519) + "\",\"ml_dsa_65\":\"" +
                      protocol::to_hex(keys.ml_dsa_65) + "\"}");
  EXPECT_EQ(mode(dir_ / "pinned.json"), 0600u);
  EXPECT_EQ(load_pinned(dir_), keys);
}

TEST_F(PinnedFile, ReadsAnyKeyLengthsAndCountsRefusedTextsAsAbsent) {
  // Outer whitespace, upper-case hex, unknown members and empty keys are accepted; a missing key,
  // text after the object, an odd digit count and an empty file all read as absent.
  const struct {
    std::string text;
    std::optional<protocol::CorePublic> expected;
  } cases[] = {
      {"\n {\"ed25519\":\"0001\",\"ml_dsa_65\":\"FF\"}\r\n\t", protocol::CorePublic{{0, 1}, {255}}},
      {R"({"ed25519":"","ml_dsa_65":"","other":1})", protocol::CorePublic{}},
      {R"({"ed25519":"0001"})", std::nullopt},
      {R"({"ed25519":"0001","ml_dsa_65":"ff"} x)", std::nullopt},
      {R"({"ed25519":"001","ml_dsa_65":"ff"})", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    write("pinned.json", c.text);
    EXPECT_EQ(load_pinned(dir_), c.expected) << c.text;
  }
  std::filesystem::remove(dir_ / "pinned.json");
  EXPECT_EQ(load_pinned(dir_), std::nullopt);
}

TEST_F(PinnedFile, RemovingThePairingTakesBothFilesAndKeepsTheKeys) {
  ASSERT_TRUE(save_pinned(dir_, keys_of(32, 1952)).ok());
  ASSERT_TRUE(save_remembered(dir_, Remembered{"ab", std::nullopt, std::nullopt}).ok());
  write("device.key", std::string(64, 'a'));
  remove_pairing(dir_);
  EXPECT_FALSE(exists("pinned.json"));
  EXPECT_FALSE(exists("core.json"));
  EXPECT_TRUE(exists("device.key"));
  // Only one of the two, or none: still no failure and nothing left.
  ASSERT_TRUE(save_remembered(dir_, Remembered{"ab", std::nullopt, std::nullopt}).ok());
  remove_pairing(dir_);
  remove_pairing(dir_);
  EXPECT_FALSE(exists("core.json"));
}

}  // namespace
}  // namespace app
