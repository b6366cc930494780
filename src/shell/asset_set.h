// The page's files as they are compiled into the program: each one Brotli stream
// under its URL path, plus the shell's start-up scripts and their policy hashes.
// The tables are read-only constant data; every function here is safe on any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "protocol/bytes.h"
#include "protocol/result.h"

namespace app {

struct Asset {
  std::string_view key;                  // "/" and the path below ui/, as "/fonts/Saira-OFL.txt"
  std::span<const std::uint8_t> stored;  // one Brotli stream
};

// A script the shell injects before any page script runs.
struct StartupScript {
  std::string_view name;
  std::string_view text;
  std::string_view hash;  // 'sha256-<base64 of the digest of text>'
};

struct AssetSet {
  std::span<const Asset> assets;
  std::span<const StartupScript> startup_scripts;
};

// The page built from ui/ (generated at build time).
const AssetSet& page_assets();

// The decompressed bytes of exactly this key, or nothing when the key is absent or
// its stream does not decompress. Decompresses anew on every call.
std::optional<protocol::Bytes> lookup_asset(const AssetSet& set, std::string_view key);

// The policy hashes for every page: the start-up scripts' hashes (pages carry no
// inline scripts of their own).
std::vector<std::string_view> script_hashes(const AssetSet& set);

struct ServedAsset {
  std::string key;  // the key that answered, after the fallbacks
  protocol::Bytes body;
  std::string content_type;
};

// Answers a request path of the window: the exact key, then path + ".html", then
// path + "/index.html", then the document itself. Fails with "asset not found: <path>"
// only when even the document is missing.
protocol::Result<ServedAsset> serve_asset(const AssetSet& set, std::string_view request_path);

// The type the content's signature shows (fonts, images), else the type of the key's
// extension; SVG always by extension; an unknown extension counts as HTML.
std::string content_type_of(std::string_view key, std::span<const std::uint8_t> body);

}  // namespace app
