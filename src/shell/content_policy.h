// The content security policy as the window receives it with each document: the
// application's base policy with this document's nonces and the start-up script
// hashes added. Pure functions except make_nonce; any thread.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "src/app_context.h"

namespace app {

// The policy of every page before its nonces and hashes: its directives joined by "; ".
std::string base_content_policy();

// A fresh random nonce (22 characters of base64 over 16 random bytes), one per document.
std::string make_nonce();

// The base policy ("directive sources; directive sources; ...") with "script-src"
// extended by 'nonce-<script_nonce>' and the hashes, and "style-src" by
// 'nonce-<style_nonce>'. Other directives and their order stay as they are.
std::string document_policy(std::string_view base_policy, std::span<const std::string_view> hashes,
                            std::string_view script_nonce, std::string_view style_nonce);

// The Content-Security-Policy header for the asset served under `key`: the document
// policy with fresh nonces for an HTML page, nothing for any other file.
std::optional<std::string> response_policy(const AppContext& context, std::string_view key);

}  // namespace app
