/*
 * Answers a request path from the compiled-in assets: serve_asset decodes the path, turns it into
 * a key with key_of and tries up to four candidate keys in turn. lookup_asset finds a candidate by
 * scanning the table, and decompress unpacks its Brotli stream; an absent key and a stream that
 * fails look the same, so the search moves on. content_type_of then picks the type from the
 * unpacked bytes and the key that answered. No state is kept between calls.
 */
#include "src/shell/asset_set.h"

#include <brotli/decode.h>

#include <algorithm>
#include <array>

namespace app {
namespace {

// The size test comes first because the subtraction is unsigned and would wrap for a text shorter
// than the tail.
bool ends_with(std::string_view text, std::string_view tail) {
  return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

bool starts_with_bytes(std::span<const std::uint8_t> body, std::string_view magic) {
  if (body.size() < magic.size()) return false;
  for (size_t i = 0; i < magic.size(); ++i)
    if (body[i] != static_cast<std::uint8_t>(magic[i])) return false;
  return true;
}

// Decompresses in steps of 4096 bytes of input and of output. A stream that is
// truncated, corrupt or followed by other bytes gives nothing.
std::optional<protocol::Bytes> decompress(std::span<const std::uint8_t> stored) {
  // Size of the output buffer and upper limit of one input portion; a stream of 10000 bytes is fed
  // as 4096, 4096 and 1808.
  constexpr size_t kStep = 4096;
  BrotliDecoderState* state = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
  if (!state) return std::nullopt;
  protocol::Bytes out;
  out.reserve(stored.size());
  std::array<std::uint8_t, kStep> buffer;
  const std::uint8_t* in = stored.data();
  size_t avail_in = 0, fed = 0;
  // Read after the loop; the loop body runs at least once, so it is set by then, even for an empty
  // input.
  BrotliDecoderResult result;
  while (true) {
    // A new portion is handed over only when the decoder has used up the last one. While it still
    // has output to deliver, the loop comes round with the remaining input untouched.
    if (avail_in == 0 && fed < stored.size()) {
      in = stored.data() + fed;
      avail_in = std::min(kStep, stored.size() - fed);
      fed += avail_in;
    }
    size_t avail_out = buffer.size();
    std::uint8_t* next_out = buffer.data();
    result = BrotliDecoderDecompressStream(state, &avail_in, &in, &avail_out, &next_out, nullptr);
    // next_out has moved past the bytes written in this step, so only those are appended, possibly
    // none.
    out.insert(out.end(), buffer.data(), next_out);
    if (result == BROTLI_DECODER_RESULT_SUCCESS || result == BROTLI_DECODER_RESULT_ERROR) break;
    // The decoder wants more but all input has been fed: the stream is truncated. Without this
    // exit the loop would never end.
    if (result == BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT && avail_in == 0 && fed == stored.size())
      break;
  }
  BrotliDecoderDestroyInstance(state);
  // Success alone is not enough: bytes after the end of the stream remain either in avail_in or in
  // the part not yet fed.
  if (result != BROTLI_DECODER_RESULT_SUCCESS || avail_in != 0 || fed != stored.size())
    return std::nullopt;
  return out;
}

// The value 0 to 15 of a hexadecimal digit in either case, or -1, which percent_decode takes as an
// invalid escape.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Invalid escapes stay as they are.
std::string percent_decode(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    // Both digits must lie inside the text, so a '%' among the last two characters is copied as it
    // is. "%41" has size 3 and passes with i = 0, giving 4 * 16 + 1 = 65, the letter A.
    if (text[i] == '%' && i + 2 < text.size()) {
      int hi = hex_value(text[i + 1]), lo = hex_value(text[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out += static_cast<char>(hi * 16 + lo);
        // Skips the two digits; the loop's own step skips the '%'. Decoded characters are not
        // looked at again, so "%2541" becomes "%41" and not "A".
        i += 2;
        continue;
      }
    }
    out += text[i];
  }
  return out;
}

// "/" and the path's components joined by "/"; empty and "." components drop out.
std::string key_of(std::string_view path) {
  std::string key;
  size_t start = 0;
  // With <= an empty path still gets one round, and a trailing '/' yields a last empty part, which
  // drops out. "a//./b/" becomes "/a/b". A ".." component is kept as plain text, since keys are
  // compared and not resolved.
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    std::string_view part = path.substr(start, end - start);
    if (!part.empty() && part != ".") {
      key += '/';
      key += part;
    }
    start = end + 1;
  }
  return key.empty() ? "/" : key;
}

}  // namespace

std::optional<protocol::Bytes> lookup_asset(const AssetSet& set, std::string_view key) {
  // The first asset with the key answers, even when its stream fails to decompress.
  for (const Asset& asset : set.assets)
    if (asset.key == key) return decompress(asset.stored);
  return std::nullopt;
}

std::vector<std::string_view> script_hashes(const AssetSet& set) {
  std::vector<std::string_view> hashes;
  // Views into the set's own text: they last as long as the data behind the set.
  for (const StartupScript& script : set.startup_scripts) hashes.push_back(script.hash);
  return hashes;
}

protocol::Result<ServedAsset> serve_asset(const AssetSet& set, std::string_view request_path) {
  std::string_view raw = request_path;
  // One trailing '/' goes before decoding, so "/" becomes empty and then the document, and
  // "/about/" is looked up like "/about".
  if (!raw.empty() && raw.back() == '/') raw.remove_suffix(1);
  std::string path = percent_decode(raw);
  if (path.empty()) path = "index.html";
  if (path.front() == '/') path.erase(0, 1);

  std::string key = key_of(path);
  // For "/about" these are "/about", "/about.html", "/about/index.html" and "/index.html". The
  // order decides which asset wins when several exist.
  const std::string candidates[] = {key, key_of(path + ".html"), key_of(path + "/index.html"),
                                    "/index.html"};
  for (const std::string& candidate : candidates) {
    std::optional<protocol::Bytes> body = lookup_asset(set, candidate);
    if (!body) continue;
    ServedAsset served{candidate, std::move(*body), {}};
    // Taken from the key that answered, after the body has moved into served: a missing "/x.png"
    // answered by the document is typed as the document.
    served.content_type = content_type_of(served.key, served.body);
    return served;
  }
  return protocol::fail("asset not found: " + path);
}

namespace {

// Types by the key's extension. The page tests' harness reads this table from this
// file: keep one {extension, type} pair of string literals per entry.
struct Extension {
  std::string_view tail;
  const char* type;
};
constexpr Extension kExtensions[] = {
    {".css", "text/css"},    {".js", "text/javascript"}, {".txt", "text/plain"},
    {".html", "text/html"},  {".json", "application/json"}, {".png", "image/png"},
    {".woff2", "font/woff2"}, {".svg", "image/svg+xml"},
};

const char* type_of_extension(std::string_view key) {
  for (const Extension& e : kExtensions)
    if (ends_with(key, e.tail)) return e.type;
  return nullptr;
}

}  // namespace

std::string content_type_of(std::string_view key, std::span<const std::uint8_t> body) {
  // Needs the ".svg" entry in kExtensions: without it the null pointer would be turned into a
  // std::string.
  if (ends_with(key, ".svg")) return type_of_extension(key);
  struct Signature {
    std::string_view magic;
    const char* type;
  };
  static constexpr Signature kSignatures[] = {
      {"wOF2", "font/woff2"},
      {"wOFF", "font/woff"},
      {"\x89PNG\r\n\x1a\n", "image/png"},
      {"\xff\xd8\xff", "image/jpeg"},
      {"GIF8", "image/gif"},
      {std::string_view("\0\0\1\0", 4), "image/x-icon"},
  };
  // The signature goes before the extension, so PNG bytes under a ".txt" key count as image/png.
  // The icon entry above gives its length because a plain literal would end at its first zero byte
  // and, being empty, match any body.
  for (const Signature& s : kSignatures)
    if (starts_with_bytes(body, s.magic)) return s.type;
  if (const char* type = type_of_extension(key)) return type;
  return "text/html";
}

}  // namespace app
