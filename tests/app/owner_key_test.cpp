/*
 * Runs load_owner_key on an owner.key placed in a temporary directory and checks both the scalar
 * returned and the file left behind. A rejected file must keep its exact content, while a missing
 * one is replaced by a new key.
 */
#include "src/state/owner_key.h"

#include <gtest/gtest.h>

#include "protocol/bytes.h"
#include "temp_data_home.h"

namespace app {
namespace {

using OwnerKeyFile = TempDataHome;

// The order of the P-256 group.
const std::string kOrder = "ffffffff00000000ffffffffffffffffbce6faada7179e84f3b9cac2fc632551";

TEST_F(OwnerKeyFile, ScalarsOutsideTheGroupFailAndLeaveTheFile) {
  // Zero, the order itself and two larger values. The last one is the order plus one (…2552
  // against …2551), in capitals and with a trailing newline.
  for (const std::string& scalar : {std::string(64, '0'), kOrder, std::string(64, 'f'),
                                    std::string("FFFFFFFF00000000FFFFFFFFFFFFFFFFBCE6FAADA7179E84F3B9CAC2FC632552\n")}) {
    write("owner.key", scalar);
    protocol::Result<protocol::OwnerKey> key = load_owner_key(dir_);
    ASSERT_FALSE(key.ok()) << scalar;
    EXPECT_EQ(key.error(), "owner.key is corrupt");
    EXPECT_EQ(read("owner.key"), scalar);
  }
}

TEST_F(OwnerKeyFile, ValidScalarsAreUsedAndAMissingKeyIsCreated) {
  // The order ends in 1, so a final 0 gives order - 1, the largest valid scalar.
  const std::string below_order = kOrder.substr(0, 63) + "0";
  for (const std::string& scalar : {std::string(63, '0') + "1", below_order}) {
    write("owner.key", scalar);
    protocol::Result<protocol::OwnerKey> key = load_owner_key(dir_);
    ASSERT_TRUE(key.ok()) << scalar << ": " << key.error();
    EXPECT_EQ(protocol::to_hex(key->scalar.bytes), scalar);
  }
  std::filesystem::remove(dir_ / "owner.key");
  protocol::Result<protocol::OwnerKey> created = load_owner_key(dir_);
  ASSERT_TRUE(created.ok()) << created.error();
  EXPECT_EQ(read("owner.key"), protocol::to_hex(created->scalar.bytes));
  EXPECT_EQ(mode(dir_ / "owner.key"), 0600u);
}

}  // namespace
}  // namespace app
