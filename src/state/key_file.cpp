#include "src/state/key_file.h"

#include <sodium.h>
#include <sys/random.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <string>

#include "korvend/discovery/utf8.h"
#include "protocol/bytes.h"
#include "protocol/utf8.h"
#include "src/state/state_file.h"

namespace app {
namespace {

using protocol::fail;
using protocol::Result;

void wipe(void* data, size_t size) { sodium_memzero(data, size); }

bool entry_exists(const std::filesystem::path& file) {
  struct stat st{};
  return ::lstat(file.c_str(), &st) == 0;
}

// What the key file holds: a usable key, nothing at all, or something else.
struct FoundKey {
  std::optional<protocol::Secret<32>> key;
  bool missing = false;
};

FoundKey read_key(const std::filesystem::path& file) {
  FoundKey found;
  Result<std::string> text = read_state_file(file, &found.missing);
  if (!text) return found;
  found.key = key_from_text(*text);
  wipe(text->data(), text->size());
  return found;
}

protocol::Status fill_random(protocol::Secret<32>& key) {
  size_t got = 0;
  while (got < key.bytes.size()) {
    ssize_t n = ::getrandom(key.bytes.data() + got, key.bytes.size() - got, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(std::strerror(errno));
    }
    got += static_cast<size_t>(n);
  }
  return protocol::ok_status();
}

}  // namespace

std::optional<protocol::Secret<32>> key_from_text(std::string_view text) {
  if (!korvend::is_valid_utf8(text)) return std::nullopt;
  std::optional<protocol::Secret<32>> key;
  Result<protocol::Bytes> bytes = protocol::from_hex(protocol::trim_white_space(text));
  if (bytes && bytes->size() == 32) {
    key.emplace();
    std::memcpy(key->bytes.data(), bytes->data(), 32);
  }
  if (bytes) wipe(bytes->data(), bytes->size());
  return key;
}

Result<protocol::Secret<32>> load_or_create_key(const std::filesystem::path& dir, std::string_view name) {
  const std::filesystem::path file = dir / name;
  // Two tasks may find the file missing at once: the first to publish its key
  // wins and the other reads that key, so both use the key on disk.
  for (int attempt = 0; attempt < 3; ++attempt) {
    FoundKey found = read_key(file);
    if (found.key) return *found.key;
    protocol::Secret<32> key;
    if (protocol::Status random = fill_random(key); !random) return random.failure();
    std::string hex = protocol::to_hex(key.bytes);
    protocol::Status written = found.missing ? create_state_file(file, hex) : write_state_file(file, hex);
    wipe(hex.data(), hex.size());
    if (written) return key;
    // Someone else created the file meanwhile: read theirs.
    if (!(found.missing && entry_exists(file))) return written.failure();
  }
  return fail(std::strerror(EEXIST));
}

}  // namespace app
