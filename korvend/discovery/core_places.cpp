/*
 * Sorts an announcement into one of three kinds by its id and sets the limit of each kind, against
 * which CorePlaces checks its counters.
 */
#include "korvend/discovery/core_places.h"

#include <algorithm>

#include "protocol/bytes.h"

namespace korvend {

bool is_core_id_text(std::string_view text) {
  return text.size() == 64 &&
         std::all_of(text.begin(), text.end(), [](char c) { return protocol::hex_digit_value(c) >= 0; });
}

CorePlace core_place(std::optional<std::string_view> id, std::string_view wanted) {
  // An id that is not 64 digits gets no wanted place, even when it equals `wanted`.
  if (!id || !is_core_id_text(*id)) return CorePlace::kWithoutId;
  return !wanted.empty() && *id == wanted ? CorePlace::kWanted : CorePlace::kWithId;
}

std::size_t CorePlaces::capacity(CorePlace place) {
  switch (place) {
    case CorePlace::kWithoutId: return kMaxCoresWithoutId;
    case CorePlace::kWithId: return kMaxCoresWithId;
    case CorePlace::kWanted: return kMaxCoresWithWantedId;
  }
  return 0;
}

}  // namespace korvend
