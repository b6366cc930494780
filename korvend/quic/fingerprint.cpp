/*
 * Hashes a fixed label followed by the raw key bytes, then prints the digest's first 8 bytes as
 * hyphenated hex groups.
 */
#include "korvend/quic/fingerprint.h"

#include "protocol/bytes.h"
#include "protocol/crypto/sha256.h"

namespace korvend {

std::string key_fingerprint(const protocol::Ed25519Key& key) {
  static constexpr std::string_view kLabel = "zelk.fingerprint.v1";
  protocol::Bytes input(kLabel.begin(), kLabel.end());
  input.insert(input.end(), key.begin(), key.end());
  const protocol::Digest digest = protocol::sha256(input);
  std::string out;
  for (const std::string& piece : group_hex(protocol::to_hex(std::span(digest).first(8)))) {
    if (!out.empty()) out += '-';
    out += piece;
  }
  return out;
}

// `piece` must be above zero, because the loop advances by it; "abcdef" cut by 4 gives "abcd" and
// "ef".
std::vector<std::string> group_hex(std::string_view text, std::size_t piece) {
  std::vector<std::string> pieces;
  for (std::size_t i = 0; i < text.size(); i += piece) pieces.emplace_back(text.substr(i, piece));
  return pieces;
}

}  // namespace korvend
