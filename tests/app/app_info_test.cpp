/*
 * Checks the app_info command and its JSON writer: the exact text, which stored files make a core
 * appear, and how failures are reported. The record test feeds the writer fixed values. The
 * fixture tests arrange files in a temporary data home, run the command and compare its JSON or
 * error. Runs meant to succeed mostly go through one helper that parses the result, while failure
 * tests call the command directly.
 */
#include "src/commands/app_info.h"

#include <gtest/gtest.h>

#include "korvend/quic/fingerprint.h"
#include "protocol/crypto/ed25519.h"
#include "protocol/json/json_reader.h"
#include "src/commands/commands.h"
#include "src/state/core_id.h"
#include "temp_data_home.h"

namespace app {
namespace {

using AppInfoCommand = TempDataHome;

// 64 digits, so 32 bytes; it contains letters, so changing the case gives a different text for the
// same bytes.
const std::string kId = "0f1e2d3c4b5a69788796a5b4c3d2e1f00f1e2d3c4b5a69788796a5b4c3d2e1f0";
const std::string kPinned = "{\"ed25519\":\"00\",\"ml_dsa_65\":\"01\"}";

protocol::Json info_json() {
  CommandResult result = app_info(App{});
  // A gtest ASSERT needs a void function, so a failure is recorded here and a default Json is
  // returned.
  EXPECT_TRUE(result.ok()) << result.error();
  return result ? protocol::parse_json(*result).value() : protocol::Json();
}

std::string fingerprint_of(const std::string& id) { return korvend::key_fingerprint(parse_core_id(id).value()); }

TEST(AppInfoRecord, WrittenCompactInOrder) {
  EXPECT_EQ(app_info_to_json(AppInfo{"0.1.2", std::nullopt, "aaaa-bbbb-cccc-dddd"}),
            R"({"version":"0.1.2","core":null,"device_fingerprint":"aaaa-bbbb-cccc-dddd"})");
  EXPECT_EQ(app_info_to_json(AppInfo{"0.1.2", PairedCore{"AB", "f", std::nullopt}, "d"}),
            R"({"version":"0.1.2","core":{"id":"AB","fingerprint":"f","name":null},"device_fingerprint":"d"})");
  EXPECT_EQ(app_info_to_json(AppInfo{"0.1.2", PairedCore{"AB", "f", "lab \"1\""}, "d"}),
            R"({"version":"0.1.2","core":{"id":"AB","fingerprint":"f","name":"lab \"1\""},"device_fingerprint":"d"})");
}

TEST_F(AppInfoCommand, FreshDirectoryMakesOneDeviceKey) {
  // With the directory itself gone, the command has to create it as well as the key.
  std::filesystem::remove_all(dir_.path());
  protocol::Json first = info_json();
  EXPECT_EQ(*first.find("version")->string(), "0.1.2");
  EXPECT_TRUE(first.find("core")->is_null());
  ASSERT_TRUE(exists("device.key"));
  auto seed = protocol::from_hex(read("device.key")).value();
  // The file holds the seed as hexadecimal text; the expected fingerprint is worked out from it
  // independently of the command.
  protocol::Secret<32> key(std::span<const std::uint8_t, 32>(seed.data(), 32));
  EXPECT_EQ(*first.find("device_fingerprint")->string(), korvend::key_fingerprint(protocol::ed25519_public_key(key)));
  // A second run must find the stored key: a newly made one would change the fingerprint.
  EXPECT_EQ(info_json(), first);
}

TEST_F(AppInfoCommand, CoreOnlyWhenBothFilesAreReadable) {
  write("pinned.json", kPinned);
  EXPECT_TRUE(info_json().find("core")->is_null());  // no core.json

  write("core.json", "{\"id\":\"" + kId + "\",\"last_addr\":\"127.0.0.1:7443\"}");
  CommandResult paired = app_info(App{});
  ASSERT_TRUE(paired.ok()) << paired.error();
  // The commas on both sides pin the place of core between the other two members; the missing name
  // is written as null.
  EXPECT_NE(paired->find(",\"core\":{\"id\":\"" + kId + "\",\"fingerprint\":\"" + fingerprint_of(kId) +
                          "\",\"name\":null},"),
            std::string::npos)
      << *paired;

  // core.json is still in place, so this shows that an unparsable pinned.json alone turns the core
  // to null, without an error.
  write("pinned.json", "not json");
  EXPECT_TRUE(info_json().find("core")->is_null());
}

TEST_F(AppInfoCommand, UpperCaseIdIsReportedAsStored) {
  std::string upper = kId;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  write("pinned.json", kPinned);
  write("core.json", "{\"id\":\"" + upper + "\",\"last_addr\":null,\"name\":\"Lab\"}");
  const protocol::Json info = info_json();
  const protocol::Json* core = info.find("core");
  ASSERT_NE(core, nullptr);
  EXPECT_EQ(*core->find("id")->string(), upper);
  // The expected value comes from the lower-case id: case changes the reported id but not the key
  // bytes behind it.
  EXPECT_EQ(*core->find("fingerprint")->string(), fingerprint_of(kId));
  EXPECT_EQ(*core->find("name")->string(), "Lab");
}

TEST_F(AppInfoCommand, BadIdFailsBeforeTheDeviceKeyIsMade) {
  write("pinned.json", kPinned);
  // Dropping two digits leaves 62, still valid hexadecimal, so it is the length that makes the id
  // bad.
  write("core.json", "{\"id\":\"" + kId.substr(2) + "\"}");
  CommandResult result = app_info(App{});
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error(), "bad core id");
  EXPECT_FALSE(exists("device.key"));
}

TEST_F(AppInfoCommand, UnwritableDeviceKeyFailsWithTheSystemText) {
  // A directory in the key's place makes the write fail, and the file inside keeps it from being
  // removed as an empty directory could be.
  std::filesystem::create_directory(dir_ / "device.key");
  std::ofstream(dir_ / "device.key" / "keep") << "x";
  CommandResult result = app_info(App{});
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error(), "Is a directory");
}

}  // namespace
}  // namespace app
