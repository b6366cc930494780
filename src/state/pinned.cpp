/*
 * Stores the pinned keys as JSON text through the whole-file helpers; a load folds read and parse
 * failures into an empty result.
 */
#include "src/state/pinned.h"

#include "src/state/state_file.h"
#include "src/state/data_dir.h"

namespace app {

std::optional<protocol::CorePublic> load_pinned(const DataDir& dir) {
  protocol::Result<std::string> text = read_state_file(dir, kPinnedFile);
  if (!text) return std::nullopt;
  protocol::Result<protocol::CorePublic> keys = protocol::core_public_from_text(*text);
  if (!keys) return std::nullopt;
  return std::move(keys).value();
}

protocol::Status save_pinned(const DataDir& dir, const protocol::CorePublic& keys) {
  return write_state_file(dir, kPinnedFile, protocol::to_json_text(keys));
}

void remove_pairing(const DataDir& dir) {
  // Pins go first: a stop between the two removals leaves core.json without pinned.json.
  remove_state_file(dir, kPinnedFile);
  remove_state_file(dir, kCoreFile);
}

}  // namespace app
