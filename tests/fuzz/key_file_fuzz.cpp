// Fuzz target: the content of a key file (device.key, owner.key, epoch.key). Reading must
// end in a 32-byte key or none; a key read is the file's hexadecimal digits, and an
// owner key is a valid P-256 scalar or "owner.key is corrupt".
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "protocol/bytes.h"
#include "protocol/crypto/owner_signature.h"
#include "protocol/utf8.h"
#include "src/state/key_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  std::optional<protocol::Secret<32>> key = app::key_from_text(text);
  if (!key) return 0;
  std::string digits(protocol::trim_white_space(text));
  for (char& c : digits) c = static_cast<char>(c >= 'A' && c <= 'F' ? c - 'A' + 'a' : c);
  if (protocol::to_hex(key->bytes) != digits) std::abort();
  protocol::Result<protocol::OwnerKey> owner = protocol::owner_key_from_scalar(key->span());
  if (!owner && owner.error() != "owner.key is corrupt") std::abort();
  return 0;
}
