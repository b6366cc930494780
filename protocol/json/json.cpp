/*
 * Looks up and orders the members of Json objects. Repeated names are allowed in a tree, and the
 * last one wins both in find and in the sorted order. sorted_member_order only computes indexes;
 * sort_members applies them at every nesting level.
 */
#include "protocol/json/json.h"

#include <algorithm>

namespace protocol {

// Zero and positive numbers go to the unsigned alternative, so a 5 given as signed equals a 5
// given as unsigned; the variant comparison would otherwise tell them apart by type.
Json::Json(std::int64_t n) {
  if (n >= 0) {
    value = static_cast<std::uint64_t>(n);
  } else {
    value = n;
  }
}

const Json* Json::find(std::string_view name) const {
  const JsonObject* members = object();
  if (members == nullptr) return nullptr;
  for (auto it = members->rbegin(); it != members->rend(); ++it) {
    if (it->name == name) return &it->value;
  }
  return nullptr;
}

std::vector<std::size_t> sorted_member_order(const JsonObject& members) {
  std::vector<std::size_t> order(members.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  bool ascending = true;
  for (std::size_t i = 1; i < members.size() && ascending; ++i) {
    // The comparison is strict, so equal neighbours also lead to the slower path that removes
    // repeats.
    ascending = members[i - 1].name < members[i].name;
  }
  if (ascending) return order;
  // Stable by name, then keep the last of every run of equal names.
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    return members[a].name < members[b].name;
  });
  std::vector<std::size_t> kept;
  kept.reserve(order.size());
  for (std::size_t i = 0; i < order.size(); ++i) {
    // For names b, a, a the sorted indexes are 1, 2, 0; index 1 is skipped because 2 has the same
    // name, which leaves 2, 0.
    if (i + 1 < order.size() && members[order[i]].name == members[order[i + 1]].name) continue;
    kept.push_back(order[i]);
  }
  return kept;
}

void sort_members(Json& value) {
  if (auto* items = std::get_if<JsonArray>(&value.value)) {
    for (Json& item : *items) sort_members(item);
    return;
  }
  auto* members = std::get_if<JsonObject>(&value.value);
  if (members == nullptr) return;
  // Children come first, because the return for an already ordered object below would otherwise
  // skip them.
  for (JsonMember& member : *members) sort_members(member.value);
  std::vector<std::size_t> order = sorted_member_order(*members);
  if (order.size() == members->size()) {
    bool unchanged = true;
    for (std::size_t i = 0; i < order.size() && unchanged; ++i) unchanged = order[i] == i;
    if (unchanged) return;
  }
  JsonObject sorted;
  sorted.reserve(order.size());
  for (std::size_t i : order) sorted.push_back(std::move((*members)[i]));
  *members = std::move(sorted);
}

}  // namespace protocol
