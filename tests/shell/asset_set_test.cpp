/*
 * Checks asset tables against the files on disk, and the serving rules built on them. The table
 * tests compare a set with a directory in both directions. The serving tests use the fixture set,
 * or small sets built in place from text packed by brotli(), to reach broken streams, a large body
 * and a set with no document. A path that finds nothing usable gets /index.html, and serve_asset
 * fails when that is missing too. The last test recomputes the startup scripts' hashes from their
 * files.
 */
#include "src/shell/asset_set.h"

#include <gtest/gtest.h>

#include <brotli/encode.h>
#include <sodium.h>

#include <filesystem>
#include <set>

#include "fixture_assets.h"

namespace app {
namespace {

namespace fs = std::filesystem;

std::string text_of(const protocol::Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

// Every file below `root` is in `set` under "/" + its relative path, and decompresses
// to exactly the file's bytes.
void expect_table_matches(const AssetSet& set, const fs::path& root) {
  std::set<std::string> keys;
  for (const Asset& asset : set.assets) keys.insert(std::string(asset.key));
  std::set<std::string> expected;
  // With no such directory nothing is expected, so the set must be empty too.
  if (fs::exists(root)) {
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
      // The dot test looks at the last path part alone, so a plain file inside a dotted directory
      // still counts.
      if (!entry.is_regular_file() || entry.path().filename().string().front() == '.') continue;
      std::string key = "/" + fs::relative(entry.path(), root).generic_string();
      expected.insert(key);
      std::optional<protocol::Bytes> body = lookup_asset(set, key);
      // Leaves this helper alone: the remaining files and the key comparison are skipped, but the
      // calling test goes on.
      ASSERT_TRUE(body) << key;
      EXPECT_EQ(text_of(*body), read_file(entry.path())) << key;
    }
  }
  // Covers the other direction, a key in the set with no file behind it.
  EXPECT_EQ(keys, expected);
}

TEST(AssetTable, HoldsEveryFixtureFileByteForByte) {
  expect_table_matches(fixture_assets(), SHELL_FIXTURE_DIR);
}

TEST(AssetTable, HoldsEveryPageFileByteForByte) {
  expect_table_matches(page_assets(), OSTREL_UI_DIR);
}

TEST(AssetTable, LookupIsByExactKey) {
  EXPECT_TRUE(lookup_asset(fixture_assets(), "/style.css"));
  EXPECT_FALSE(lookup_asset(fixture_assets(), "style.css"));
  EXPECT_FALSE(lookup_asset(fixture_assets(), "/STYLE.css"));
  EXPECT_FALSE(lookup_asset(fixture_assets(), "/style.css/"));
}

TEST(AssetServing, FallsBackToTheDocument) {
  struct Case {
    const char* path;
    const char* key;
  };
  // %66 is f and %2E is a dot, so the encoded path names /fonts/LICENSE.txt; doubled slashes and
  // "." parts drop out. A ".." is not resolved: /fonts/../style.css gives the document although
  // /style.css exists.
  const Case cases[] = {
      {"/", "/index.html"},
      {"", "/index.html"},
      {"/index.html", "/index.html"},
      {"/index", "/index.html"},
      {"/about", "/about.html"},
      {"/about.html", "/about.html"},
      {"/docs", "/docs/index.html"},
      {"/docs/", "/docs/index.html"},
      {"/fonts/LICENSE.txt", "/fonts/LICENSE.txt"},
      {"/%66onts/LICENSE%2Etxt", "/fonts/LICENSE.txt"},
      {"//fonts//./LICENSE.txt", "/fonts/LICENSE.txt"},
      {"/missing.js", "/index.html"},
      {"/../index.html", "/index.html"},
      {"/fonts/../style.css", "/index.html"},
      {"/%zz", "/index.html"},
  };
  for (const Case& c : cases) {
    protocol::Result<ServedAsset> served = serve_asset(fixture_assets(), c.path);
    ASSERT_TRUE(served) << c.path << ": " << served.error();
    EXPECT_EQ(served->key, c.key) << c.path;
    // c.key + 1 drops the leading slash, as joining an absolute path would discard the fixture
    // directory: "/about.html" becomes "about.html".
    EXPECT_EQ(text_of(served->body), read_file(fs::path(SHELL_FIXTURE_DIR) / (c.key + 1))) << c.path;
  }
}

TEST(AssetServing, GivesEachFileItsContentType) {
  struct Case {
    const char* path;
    const char* type;
  };
  const Case cases[] = {
      {"/", "text/html"},
      {"/about.html", "text/html"},
      {"/style.css", "text/css"},
      {"/probe.js", "text/javascript"},
      {"/mark.svg", "image/svg+xml"},
      {"/fonts/LICENSE.txt", "text/plain"},
      {"/fonts/face.woff2", "font/woff2"},
      {"/fonts/face.bin", "font/woff2"},  // by its signature
      {"/README", "text/html"},           // no known extension
  };
  for (const Case& c : cases) {
    protocol::Result<ServedAsset> served = serve_asset(fixture_assets(), c.path);
    ASSERT_TRUE(served) << c.path;
    EXPECT_EQ(served->content_type, c.type) << c.path;
  }
}

TEST(AssetServing, SvgGoesByItsExtensionWhateverItHolds) {
  const std::string woff2 = "wOF2 looks like a font";
  std::span<const std::uint8_t> body(reinterpret_cast<const std::uint8_t*>(woff2.data()), woff2.size());
  // The same bytes under two names: the font signature wins over .txt but not over .svg.
  EXPECT_EQ(content_type_of("/mark.svg", body), "image/svg+xml");
  EXPECT_EQ(content_type_of("/mark.txt", body), "font/woff2");
}

std::vector<std::uint8_t> brotli(const std::string& text) {
  std::vector<std::uint8_t> out(BrotliEncoderMaxCompressedSize(text.size()) + 16);
  // Goes in as the room in out and comes back as the bytes written, to which out is then cut.
  size_t size = out.size();
  // EXPECT rather than ASSERT, which cannot be used in a function that returns a value.
  EXPECT_TRUE(BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, text.size(),
                                    reinterpret_cast<const std::uint8_t*>(text.data()), &size,
                                    out.data()));
  out.resize(size);
  return out;
}

TEST(AssetServing, BrokenStreamsCountAsMissing) {
  const std::vector<std::uint8_t> document = brotli("<p>document</p>");
  std::vector<std::uint8_t> truncated = brotli(std::string(10000, 'x') + "tail");
  // Half of the packed bytes, so the stream stops before its end.
  truncated.resize(truncated.size() / 2);
  std::vector<std::uint8_t> trailing = brotli("body");
  // A whole stream followed by one more byte counts as broken too.
  trailing.push_back(0x42);
  const std::uint8_t garbage[] = {0xff, 0xff, 0xff, 0xff};
  const Asset assets[] = {
      {"/index.html", document},
      {"/truncated.js", truncated},
      {"/trailing.js", trailing},
      {"/garbage.js", garbage},
  };
  const AssetSet set{assets, {}};
  for (const char* key : {"/truncated.js", "/trailing.js", "/garbage.js"}) {
    EXPECT_FALSE(lookup_asset(set, key)) << key;
    protocol::Result<ServedAsset> served = serve_asset(set, key);
    ASSERT_TRUE(served) << key;
    EXPECT_EQ(served->key, "/index.html");
    EXPECT_EQ(text_of(served->body), "<p>document</p>");
  }
}

TEST(AssetServing, LargeFilesDecompressWhole) {
  std::string big;
  // The largest product is 49999 * 7919 = 395,942,081, which fits an int; the text comes to about
  // 486,000 bytes.
  for (int i = 0; i < 50000; ++i) big += std::to_string(i * 7919) + ",";
  const std::vector<std::uint8_t> stored = brotli(big);
  const Asset assets[] = {{"/big.js", stored}};
  std::optional<protocol::Bytes> body = lookup_asset(AssetSet{assets, {}}, "/big.js");
  ASSERT_TRUE(body);
  EXPECT_EQ(text_of(*body), big);
}

TEST(AssetServing, WithoutTheDocumentNothingIsFound) {
  const std::vector<std::uint8_t> css = brotli("p{}");
  const Asset assets[] = {{"/style.css", css}};
  protocol::Result<ServedAsset> served = serve_asset(AssetSet{assets, {}}, "/missing.js");
  ASSERT_FALSE(served);
  // The message gives the path without its leading slash.
  EXPECT_EQ(served.error(), "asset not found: missing.js");
}

std::string sha256_source(const std::string& text) {
  unsigned char digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(text.data()), text.size());
  // The 32 digest bytes take 44 base64 characters with padding, plus the ending zero, so 64 is
  // enough.
  char b64[64];
  sodium_bin2base64(b64, sizeof b64, digest, sizeof digest, sodium_base64_VARIANT_ORIGINAL);
  return "'sha256-" + std::string(b64) + "'";
}

TEST(StartupScripts, CarryTheHashesOfTheirOwnTexts) {
  const AssetSet& set = page_assets();
  ASSERT_EQ(set.startup_scripts.size(), 2u);
  EXPECT_EQ(set.startup_scripts[0].name, "freeze_prototype.js");
  EXPECT_EQ(set.startup_scripts[1].name, "bridge.js");
  std::vector<std::string_view> hashes = script_hashes(set);
  ASSERT_EQ(hashes.size(), 2u);
  for (size_t i = 0; i < 2; ++i) {
    const StartupScript& script = set.startup_scripts[i];
    const std::string on_disk =
        read_file(fs::path(OSTREL_STARTUP_SCRIPT_DIR) / std::string(script.name));
    // Text and hash are both held against the file, so a change to the script that misses either
    // one shows here.
    EXPECT_EQ(script.text, on_disk);
    EXPECT_EQ(script.hash, sha256_source(on_disk));
    // 8 characters for the opening quote and sha256-, 44 of base64 and 1 closing quote.
    EXPECT_EQ(script.hash.size(), 53u);
    EXPECT_EQ(hashes[i], script.hash);
  }
}

}  // namespace
}  // namespace app
