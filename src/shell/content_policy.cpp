#include "src/shell/content_policy.h"

#include <sodium.h>

#include <vector>

namespace app {
namespace {

// The page's policy, directive by directive. The command channel is a message handler
// of the web view, not a network address, so connect-src needs nothing beyond the
// app's own origin. The page tests' harness reads this table from this file: keep one
// string literal per directive.
constexpr const char* kBasePolicy[] = {
    "default-src 'self'",
    "script-src 'self'",
    "style-src 'self' 'unsafe-inline'",
    "img-src 'self' data:",
    "connect-src 'self'",
    "object-src 'none'",
    "base-uri 'none'",
    "frame-ancestors 'none'",
    "form-action 'none'",
};

}  // namespace

std::string base_content_policy() {
  std::string policy;
  for (const char* directive : kBasePolicy) {
    if (!policy.empty()) policy += "; ";
    policy += directive;
  }
  return policy;
}

std::string make_nonce() {
  unsigned char random[16];
  randombytes_buf(random, sizeof random);
  char text[sodium_base64_ENCODED_LEN(sizeof random, sodium_base64_VARIANT_ORIGINAL_NO_PADDING)];
  sodium_bin2base64(text, sizeof text, random, sizeof random,
                    sodium_base64_VARIANT_ORIGINAL_NO_PADDING);
  return text;
}

std::string document_policy(std::string_view base_policy, std::span<const std::string_view> hashes,
                            std::string_view script_nonce, std::string_view style_nonce) {
  std::string out;
  size_t start = 0;
  while (start < base_policy.size()) {
    size_t end = base_policy.find("; ", start);
    if (end == std::string_view::npos) end = base_policy.size();
    std::string_view directive = base_policy.substr(start, end - start);
    std::string_view name = directive.substr(0, directive.find(' '));
    if (!out.empty()) out += "; ";
    out += directive;
    if (name == "script-src") {
      out += " 'nonce-";
      out += script_nonce;
      out += "'";
      for (std::string_view hash : hashes) {
        out += ' ';
        out += hash;
      }
    } else if (name == "style-src") {
      out += " 'nonce-";
      out += style_nonce;
      out += "'";
    }
    start = end + 2;
  }
  return out;
}

std::optional<std::string> response_policy(const AppContext& context, std::string_view key) {
  constexpr std::string_view kHtml = ".html";
  if (key.size() < kHtml.size() || key.substr(key.size() - kHtml.size()) != kHtml) return std::nullopt;
  std::vector<std::string_view> hashes = script_hashes(*context.assets);
  return document_policy(context.security.content_policy, hashes, make_nonce(), make_nonce());
}

}  // namespace app
