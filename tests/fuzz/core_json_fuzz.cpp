// Fuzz target: the content of core.json, and what the link makes of it at start: the
// pinned Core id and the saved address. Reading must end in a record or none; a record
// read writes back to a text that reads as the same record.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "src/state/core_address.h"
#include "src/state/core_id.h"
#include "src/state/remembered.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  std::optional<app::Remembered> remembered = app::remembered_from_json(text);
  if (!remembered) return 0;
  std::optional<app::Remembered> again = app::remembered_from_json(app::remembered_to_json(*remembered));
  if (!again || !(*again == *remembered)) std::abort();
  (void)app::parse_core_id(remembered->id);
  if (remembered->last_addr) (void)app::parse_socket_address(*remembered->last_addr);
  return 0;
}
