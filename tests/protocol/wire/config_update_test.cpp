// FirewallConfig and ConfigUpdate: the page's firewall argument and the signed configuration.
#include <gtest/gtest.h>

#include "json_text.h"
#include "protocol/wire/config_update.h"
#include "protocol/wire/firewall_config.h"
#include "result_matchers.h"

namespace protocol {
namespace {

// Each row is read and, on success, written back, so the expected text shows which fields a kind
// keeps and in what order. The array form puts the kind first, then url, user, password,
// cert_sha256 and, for mikrotik, list.
TEST(FirewallConfig, ReadsPageArgument) {
  struct Case {
    std::string_view text;
    std::string_view written;  // or the failure text
  };
  // A dry_run ignores whatever else comes with it, and openwrt drops a list. In an object,
  // cert_sha256 and list may be absent and are written as null where the kind has them; in an
  // array their places must be filled. Lengths in the failures leave out the kind:
  // ["mikrotik","u","a","p",null] has 4 of 5. When several fields are absent, the first in
  // declared order is named, so a lone kind fails on `url` and not on `user`.
  const Case cases[] = {
      {R"({"kind":"dry_run","url":"x"})", R"({"kind":"dry_run"})"},
      {R"(["dry_run","anything",1])", R"({"kind":"dry_run"})"},
      {R"({"url":"u","user":"a","password":"p","list":"l","kind":"openwrt"})",
       R"({"kind":"openwrt","url":"u","user":"a","password":"p","cert_sha256":null})"},
      {R"({"kind":"mikrotik","url":"","user":"a","password":"p","cert_sha256":"ab","list":null})",
       R"({"kind":"mikrotik","url":"","user":"a","password":"p","cert_sha256":"ab","list":null})"},
      {R"({"kind":"mikrotik","url":"u","user":"a","password":"p","list":"blocked"})",
       R"({"kind":"mikrotik","url":"u","user":"a","password":"p","cert_sha256":null,"list":"blocked"})"},
      {R"(["mikrotik","u","a","p",null,"l"])",
       R"({"kind":"mikrotik","url":"u","user":"a","password":"p","cert_sha256":null,"list":"l"})"},
      {R"(["openwrt","u","a","p","c"])",
       R"({"kind":"openwrt","url":"u","user":"a","password":"p","cert_sha256":"c"})"},
      {R"({"kind":"mikrotik","url":"u"})", "missing field `user`"},
      {R"({"kind":"mikrotik"})", "missing field `url`"},
      {R"({"url":"u"})", "missing field `kind`"},
      {R"({"kind":"pfsense"})",
       "unknown variant `pfsense`, expected one of `dry_run`, `mikrotik`, `openwrt`"},
      // The page names the kind; a value of any other type is no kind either.
      {R"({"kind":1})", "unknown variant `1`, expected one of `dry_run`, `mikrotik`, `openwrt`"},
      // The value is named as it came, a line break too (found by the fuzz target).
      {R"(["dry\nrun"])", "unknown variant `dry\nrun`, expected one of `dry_run`, `mikrotik`, `openwrt`"},
      {R"({"kind":null})", "unknown variant `null`, expected one of `dry_run`, `mikrotik`, `openwrt`"},
      {R"({"kind":-0})", "unknown variant `0`, expected one of `dry_run`, `mikrotik`, `openwrt`"},
      {R"({"kind":18446744073709551616})",
       "unknown variant `18446744073709551616`, expected one of `dry_run`, `mikrotik`, `openwrt`"},
      {R"({"kind":["dry_run"],"url":"u"})",
       "unknown variant `[\"dry_run\"]`, expected one of `dry_run`, `mikrotik`, `openwrt`"},
      {R"([false,"u","a","p"])", "unknown variant `false`, expected one of `dry_run`, `mikrotik`, `openwrt`"},
      {R"({"kind":"openwrt","url":-18446744073709551615,"user":"a","password":"p"})",
       "invalid type: integer `-18446744073709551615`, expected a string"},
      {R"({"kind":"openwrt","url":"u","user":"a","password":5})",
       "invalid type: integer `5`, expected a string"},
      {R"({"kind":"openwrt","url":"u","user":"a","password":"p","cert_sha256":false})",
       "invalid type: boolean `false`, expected a string"},
      {R"(["mikrotik","u","a","p",null])",
       "invalid length 4, expected struct variant FirewallConfig::Mikrotik with 5 elements"},
      {R"(["openwrt","u","a"])",
       "invalid length 2, expected struct variant FirewallConfig::Openwrt with 4 elements"},
      {R"(["openwrt","u","a","p",null,1])", "invalid length 5, expected fewer elements in array"},
      {R"([])", "missing field `kind`"},
      {R"("dry_run")",
       "invalid type: string \"dry_run\", expected internally tagged enum FirewallConfig"},
      {R"(null)", "invalid type: null, expected internally tagged enum FirewallConfig"},
  };
  for (const Case& c : cases) {
    Result<FirewallConfig> f = from_json<FirewallConfig>(json_text(c.text), JsonSource::argument);
    // Success compares the written text and failure the message, so a row that reads when it
    // should fail shows up as a mismatch too.
    EXPECT_EQ(f.ok() ? to_json_text(*f) : f.error(), c.written) << c.text;
  }
}

TEST(FirewallConfig, RoundTrip) {
  // The empty initialiser is the default configuration. The quote in the first password tests
  // escaping, and the empty password must come back as an empty string. The openwrt entry leaves
  // its last field unset because that kind does not write a list, so a value there could not
  // return.
  const FirewallConfig configs[] = {
      {},
      {FirewallKind::mikrotik, "https://r", "admin", "p\"w", "ab", "zelk"},
      {FirewallKind::openwrt, "https://o", "root", "", std::nullopt, std::nullopt},
  };
  for (const FirewallConfig& f : configs) {
    EXPECT_THAT(from_json<FirewallConfig>(json_text(to_json_text(f)), JsonSource::argument), Succeeds(f));
  }
}

TEST(ConfigUpdate, OmitsAbsentSignerAndDefaultThresholds) {
  ConfigUpdate u;
  u.name = "lab";
  u.version = 4;
  // An empty prev is still written, whereas the unset signer and the default thresholds leave no
  // key behind.
  EXPECT_EQ(to_json_text(u),
            R"({"name":"lab","firewall":{"kind":"dry_run"},"version":4,"prev":""})");
  // Thresholds that differ from the default are written as a whole object with both members.
  u.thresholds = {Severity::medium, Severity::critical};
  u.prev = "h3";
  EXPECT_EQ(to_json_text(u),
            R"({"name":"lab","firewall":{"kind":"dry_run"},"version":4,"prev":"h3","thresholds":{"ask_from":"medium","deny_from":"critical"}})");
  // Set after the thresholds yet written before them: the order of the text is fixed and does not
  // follow the order of assignment.
  u.enterprise_signer = "s";
  u.firewall = {FirewallKind::openwrt, "u", "a", "p", std::nullopt, std::nullopt};
  // The two UTF-8 bytes of the accented letter and the slash pass through unchanged; the tab
  // becomes \t.
  u.name = "caf\xc3\xa9\t/";
  EXPECT_EQ(to_json_text(u),
            "{\"name\":\"caf\xc3\xa9\\t/\",\"firewall\":{\"kind\":\"openwrt\",\"url\":\"u\",\"user\":"
            "\"a\",\"password\":\"p\",\"cert_sha256\":null},\"version\":4,\"prev\":\"h3\","
            "\"enterprise_signer\":\"s\",\"thresholds\":{\"ask_from\":\"medium\",\"deny_from\":"
            "\"critical\"}}");
}

TEST(ConfigUpdate, ReadsBackField) {
  // The signer is set and the thresholds are not the default, because both keys would otherwise be
  // left out and the lookups below would find nothing to compare.
  ConfigUpdate u{"n", {FirewallKind::mikrotik, "u", "a", "p", std::nullopt, "l"}, 9, "prev",
                 "signer", {Severity::low, Severity::high}};
  // The text is checked member by member through the Json tree, with the nested firewall and
  // thresholds going through their own readers.
  Json back = json_text(to_json_text(u));
  EXPECT_EQ(*back.find("name")->string(), u.name);
  EXPECT_THAT(from_json<FirewallConfig>(*back.find("firewall"), JsonSource::argument), Succeeds(u.firewall));
  EXPECT_EQ(*back.find("version"), Json(std::uint64_t{9}));
  EXPECT_EQ(*back.find("prev")->string(), u.prev);
  EXPECT_EQ(*back.find("enterprise_signer")->string(), *u.enterprise_signer);
  EXPECT_THAT(from_json<Thresholds>(*back.find("thresholds")), Succeeds(u.thresholds));
}

}  // namespace
}  // namespace protocol
