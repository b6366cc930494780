/*
 * Checks the Content-Security-Policy text sent with pages and the fixed description of the
 * application, both read from a context built over the fixture assets. The policy tests go from
 * the base string, through the function that adds nonces and hashes to it, to the policy chosen
 * for a request path. Policies are compared as whole strings or against a full-length pattern, so
 * a change in directive order or spacing fails as surely as a changed source.
 */
#include "src/shell/content_policy.h"

#include <gtest/gtest.h>

#include <regex>

#include "fixture_assets.h"
#include "src/app_context.h"

namespace app {
namespace {

// Serves as both the expected value for the context and the input to document_policy, so the exact
// spacing and semicolons matter.
constexpr const char* kBasePolicy =
    "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; "
    "img-src 'self' data:; connect-src 'self'; object-src 'none'; base-uri 'none'; "
    "frame-ancestors 'none'; form-action 'none'";

TEST(ContentPolicy, BasePolicyHasTheNineDirectivesInOrder) {
  AppContext context = app_context(fixture_assets());
  EXPECT_EQ(context.security.content_policy, kBasePolicy);
}

TEST(ContentPolicy, DocumentPolicyAddsNoncesAndHashes) {
  // Short made-up values show the placement: in script-src the nonce comes before the hashes, in
  // the order given, while the style nonce follows 'unsafe-inline'.
  const std::string_view hashes[] = {"'sha256-AAA='", "'sha256-BBB='"};
  EXPECT_EQ(document_policy(kBasePolicy, hashes, "sn", "tn"),
            "default-src 'self'; script-src 'self' 'nonce-sn' 'sha256-AAA=' 'sha256-BBB='; "
            "style-src 'self' 'unsafe-inline' 'nonce-tn'; img-src 'self' data:; "
            "connect-src 'self'; object-src 'none'; base-uri 'none'; frame-ancestors 'none'; "
            "form-action 'none'");
}

TEST(ContentPolicy, EveryDocumentGetsFreshNonces) {
  AppContext context = app_context(fixture_assets());
  std::optional<std::string> first = response_policy(context, "/index.html");
  std::optional<std::string> second = response_policy(context, "/index.html");
  ASSERT_TRUE(first && second);
  EXPECT_NE(*first, *second);

  // 22 base64 characters without padding hold a 16-byte nonce; 43 and one "=" hold a 32-byte
  // SHA-256 digest. The hash group needs at least one match, so the fixture must have a startup
  // script.
  const std::regex shape(
      "default-src 'self'; script-src 'self' 'nonce-([A-Za-z0-9+/]{22})'((?: 'sha256-[A-Za-z0-9+/]{43}=')+); "
      "style-src 'self' 'unsafe-inline' 'nonce-([A-Za-z0-9+/]{22})'; img-src 'self' data:; "
      "connect-src 'self'; object-src 'none'; base-uri 'none'; frame-ancestors 'none'; "
      "form-action 'none'");
  std::smatch m;
  ASSERT_TRUE(std::regex_match(*first, m, shape)) << *first;
  // Groups 1 and 3 are the script and style nonces, which must differ even within one document.
  EXPECT_NE(m[1].str(), m[3].str());
  // Group 2 keeps the space before each hash, so the expected text is built with a leading space
  // too.
  std::string expected_hashes;
  for (const StartupScript& script : fixture_assets().startup_scripts)
    expected_hashes += " " + std::string(script.hash);
  EXPECT_EQ(m[2].str(), expected_hashes);
}

TEST(ContentPolicy, OnlyPagesCarryAPolicy) {
  AppContext context = app_context(fixture_assets());
  EXPECT_TRUE(response_policy(context, "/docs/index.html"));
  EXPECT_FALSE(response_policy(context, "/style.css"));
  EXPECT_FALSE(response_policy(context, "/probe.js"));
  EXPECT_FALSE(response_policy(context, "/mark.svg"));
  // A path that merely ends in the letters "html", with no dot before them, is not a page.
  EXPECT_FALSE(response_policy(context, "/html"));
}

TEST(AppDescription, DescribesOstrelAndItsOneWindow) {
  AppContext context = app_context(fixture_assets());
  EXPECT_EQ(context.identity.product_name, "Ostrel");
  EXPECT_EQ(context.identity.version, "0.1.2");
  EXPECT_EQ(context.identity.identifier, "org.dovrane.ostrel");
  EXPECT_EQ(context.package.version.major, 0);
  EXPECT_EQ(context.package.version.minor, 1);
  EXPECT_EQ(context.package.version.patch, 2);
  ASSERT_EQ(context.windows.size(), 1u);
  const WindowConfig& w = context.windows[0];
  EXPECT_EQ(w.label, "main");
  EXPECT_EQ(w.url, "index.html");
  EXPECT_EQ(w.title, "Ostrel");
  EXPECT_EQ(w.width, 420.0);
  EXPECT_EQ(w.height, 760.0);
  EXPECT_TRUE(w.resizable && w.decorations && w.visible && w.javascript);
  EXPECT_FALSE(w.fullscreen || w.maximized);
#ifdef NDEBUG
  EXPECT_FALSE(w.devtools);
#endif
  // Compares addresses: the context must point at the fixture's own object, not at a copy.
  EXPECT_EQ(context.assets, &fixture_assets());
  ASSERT_EQ(context.page_scripts.size(), fixture_assets().startup_scripts.size());
  EXPECT_EQ(context.page_scripts[0], fixture_assets().startup_scripts[0].text);
  EXPECT_EQ(context.permissions.command_windows, std::vector<std::string>{"main"});
  ASSERT_NE(context.window_icons, nullptr);
  EXPECT_EQ(context.window_icons->assets.size(), 7u);
}

}  // namespace
}  // namespace app
