// How many announced Cores one browse keeps, and who may take whose place. A
// Core is known by the TXT property "id" (64 hexadecimal digits): announcements
// without such an id only compete among themselves, and the id that a
// rediscovery looks for has places of its own, so that a crowd of strangers can
// hide neither. Pure; any thread.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>

namespace korvend {

enum class CorePlace { kWithoutId, kWithId, kWanted };

// Far above what a real network holds; the first to come keep these.
inline constexpr std::size_t kMaxCoresWithId = 256;
// Announcements without a usable id, resolved or still waiting for their TXT.
inline constexpr std::size_t kMaxCoresWithoutId = 64;
// Announcements of the id looked for (an impostor may copy it, hence several);
// one whose every address was tried already gives its place up (ServiceCache).
inline constexpr std::size_t kMaxCoresWithWantedId = 16;

// Whether the text can be a Core id: 64 hexadecimal digits of either case.
bool is_core_id_text(std::string_view text);

// `id` is the value of the TXT property "id", none without one; `wanted` the id
// looked for, compared byte for byte, empty when none is.
CorePlace core_place(std::optional<std::string_view> id, std::string_view wanted);

// The places taken of each kind.
class CorePlaces {
 public:
  static std::size_t capacity(CorePlace place);
  bool has_room(CorePlace place) const { return taken_[index(place)] < capacity(place); }
  void take(CorePlace place) { ++taken_[index(place)]; }
  void give_back(CorePlace place) { --taken_[index(place)]; }

 private:
  static std::size_t index(CorePlace place) { return static_cast<std::size_t>(place); }
  std::array<std::size_t, 3> taken_{};
};

}  // namespace korvend
