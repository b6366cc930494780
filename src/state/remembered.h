// Remembered: which Core this app is paired with, kept in core.json as
// {"id":…,"last_addr":…,"name":…}. Blocking file access; any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "protocol/result.h"
#include "src/state/data_dir.h"

namespace app {

struct Remembered {
  std::string id;                        // the Core id exactly as pairing received it
  std::optional<std::string> last_addr;  // last known socket address text
  std::optional<std::string> name;       // name last configured from this app

  friend bool operator==(const Remembered&, const Remembered&) = default;
};

// Compact JSON, every key always present in declared order, null for none.
std::string remembered_to_json(const Remembered& remembered);

// One JSON object with optional white space around it. Unknown keys are ignored;
// a missing id, a repeated key or a value of the wrong type gives none.
std::optional<Remembered> remembered_from_json(std::string_view text);

// core.json of the data directory; a missing or unreadable file gives none.
std::optional<Remembered> load_remembered(const DataDir& dir);

// Replaces core.json whole; fails with the system's text.
protocol::Status save_remembered(const DataDir& dir, const Remembered& remembered);

}  // namespace app
