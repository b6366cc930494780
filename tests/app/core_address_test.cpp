/*
 * Checks how text becomes UDP endpoints and Core keys. Typed addresses are read leniently, with
 * white space trimmed and a default port added, while the socket address parser takes only the
 * complete form and its output reads back unchanged. Core ids must be exactly 64 hexadecimal
 * digits in either case. Host names are refused by both address parsers, so no lookup is needed.
 */
#include "src/state/core_address.h"

#include <gtest/gtest.h>

#include "korvend/quic/connection.h"
#include "src/state/core_id.h"
#include "result_matchers.h"

namespace app {
namespace {

// The one message for each refused input, whatever is wrong with it.
const char* const kHint = "type an address like 192.168.88.20 or 192.168.88.20:7443";

TEST(ParseCoreAddress, TakesSocketAndBareAddressesAndNothingElse) {
  // An address without a port gets 7443, and a bare IPv6 address gains brackets. In the case with
  // U+00A0 the literal is split, because the digits after it would otherwise be read as part of
  // the hex escape.
  const struct {
    std::string text;
    const char* expected;  // socket address text, or null for the hint
  } cases[] = {
      {"192.168.88.20", "192.168.88.20:7443"},
      {"  192.168.88.20 \t", "192.168.88.20:7443"},
      {"192.168.88.20:9000", "192.168.88.20:9000"},
      {"\xc2\xa0" "10.0.0.5:1\n", "10.0.0.5:1"},
      {"[fe80::1]:9000", "[fe80::1]:9000"},
      {"[::1]:0", "[::1]:0"},
      {"fe80::1", "[fe80::1]:7443"},
      {"::ffff:10.1.2.3", "[::ffff:10.1.2.3]:7443"},
      {"[FE80:0:0:0:0:0:0:1]:7443", "[fe80::1]:7443"},
      {"core.local", nullptr},
      {"core.local:7443", nullptr},
      {"localhost", nullptr},
      {"", nullptr},
      {"192.168.88", nullptr},
      {"192.168.88.256", nullptr},
      {"192.168.088.20", nullptr},
      {"192.168.88.20:", nullptr},
      {"192.168.88.20:65536", nullptr},
      {"192.168.88.20:-1", nullptr},
      {"192.168.88.20 :7443", nullptr},
      {"fe80::1:9000x", nullptr},
      {"[fe80::1]", nullptr},
      {"[192.168.88.20]:7443", nullptr},
      {"192.168.88.20/24", nullptr},
  };
  for (const auto& c : cases) {
    protocol::Result<asio::ip::udp::endpoint> address = parse_core_address(c.text);
    if (c.expected) {
      ASSERT_TRUE(address.ok()) << c.text;
      // Comparing the printed form also checks that IPv6 is normalised: FE80:0:0:0:0:0:0:1 comes
      // out as fe80::1.
      EXPECT_EQ(korvend::address_text(*address), c.expected) << c.text;
    } else {
      ASSERT_FALSE(address.ok()) << c.text << " gave " << korvend::address_text(*address);
      EXPECT_EQ(address.error(), kHint);
    }
  }
}

// The number after % is the IPv6 scope id. 4000000000 is too large for a signed 32-bit integer but
// fits an unsigned one, so it must survive the round trip.
TEST(ParseSocketAddress, IsStrictAndRoundTripsItsText) {
  for (const char* text : {"192.168.88.20:7443", "0.0.0.0:0", "[::1]:65535", "[2001:db8::5]:443", "[fe80::1%1]:7443",
                           "[fe80::1%4000000000]:1"}) {
    std::optional<asio::ip::udp::endpoint> address = parse_socket_address(text);
    ASSERT_TRUE(address) << text;
    EXPECT_EQ(korvend::address_text(*address), text);
  }
  std::optional<asio::ip::udp::endpoint> scoped = parse_socket_address("[fe80::1%3]:7443");
  ASSERT_TRUE(scoped);
  EXPECT_EQ(scoped->address().to_v6().scope_id(), 3u);
  // None of the leniency for typed text applies here: no trimming, no default port, and brackets
  // with a colon are required around IPv6.
  for (const char* text : {" 192.168.88.20:7443", "192.168.88.20", "::1", "::1:7443", "[::1]7443", "host:1"})
    EXPECT_FALSE(parse_socket_address(text)) << text;
}

TEST(ParseCoreId, WantsExactly64HexadecimalDigits) {
  const std::string id = "00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff";
  std::string upper = id;
  for (char& c : upper) c = static_cast<char>(std::toupper(c));
  protocol::Result<protocol::Ed25519Key> lower_id = parse_core_id(id);
  ASSERT_TRUE(lower_id.ok());
  // Two digits make one byte, so byte 5 comes from the sixth pair, 55, and byte 31 from the last,
  // ff.
  EXPECT_EQ((*lower_id)[5], 0x55);
  EXPECT_EQ((*lower_id)[31], 0xff);
  EXPECT_THAT(parse_core_id(upper), Succeeds(lower_id.value()));
  // Covers spaces on either side, one byte too few and one too many, an odd 63 digits, a letter
  // that is no hexadecimal digit, and empty text. Ids aren't trimmed, unlike typed addresses.
  for (const std::string& bad : {id + " ", " " + id, id.substr(0, 62), id + "00", id.substr(0, 63),
                                 id.substr(0, 63) + "g", std::string()}) {
    protocol::Result<protocol::Ed25519Key> parsed = parse_core_id(bad);
    ASSERT_FALSE(parsed.ok()) << bad;
    EXPECT_EQ(parsed.error(), "bad core id");
  }
}

}  // namespace
}  // namespace app
