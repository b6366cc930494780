/*
 * Tests the device's Ed25519 key as kept in device.key and the client node built from it.
 * device_identity creates the file on first use, and load_device_key then reads the same seed and
 * derives the public key.
 */
#include "src/state/device_key.h"

#include <gtest/gtest.h>


#include "protocol/bytes.h"
#include "temp_data_home.h"

namespace app {
namespace {

using DeviceKeyFile = TempDataHome;

TEST_F(DeviceKeyFile, TheNodeCarriesTheKeyOfDeviceKeyWhichStaysTheSame) {
  protocol::Result<korvend::ClientNode> node = device_identity(dir_);
  ASSERT_TRUE(node.ok()) << node.error();
  const std::string saved = read("device.key");
  protocol::Result<DeviceKey> key = load_device_key(dir_);
  ASSERT_TRUE(key.ok()) << key.error();
  EXPECT_EQ(protocol::to_hex(key->seed.bytes), saved);
  EXPECT_EQ(node->identity.public_key, key->public_key);

  protocol::Result<korvend::ClientNode> again = device_identity(dir_);
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(again->identity.public_key, key->public_key);
  // Only the key is lasting; each call builds an endpoint of its own.
  EXPECT_NE(again->endpoint, node->endpoint);
  EXPECT_EQ(read("device.key"), saved);
}

// The line break after the hex digits also checks that a trailing newline is accepted.
TEST_F(DeviceKeyFile, ASeedOfTheRfcVectorGivesItsPublicKey) {
  // RFC 8032, section 7.1, test 1.
  write("device.key", "9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60\n");
  protocol::Result<DeviceKey> key = load_device_key(dir_);
  ASSERT_TRUE(key.ok()) << key.error();
  EXPECT_EQ(protocol::to_hex(key->public_key), "d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a");
}

}  // namespace
}  // namespace app
