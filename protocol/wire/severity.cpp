/*
 * Converts a Severity to its wire and debug names, and wire names back, through tables indexed by
 * the enum's value.
 */
#include "protocol/wire/severity.h"

#include <array>


namespace protocol {
namespace {

constexpr std::array<std::string_view, 4> kWireNames = {"low", "medium", "high", "critical"};
constexpr std::array<std::string_view, 4> kDebugNames = {"Low", "Medium", "High", "Critical"};

}  // namespace

// The mask keeps the index within the four names: a value of 5 would give entry 1, "medium".
std::string_view severity_wire_name(Severity s) { return kWireNames[static_cast<std::size_t>(s) & 3]; }

std::string_view severity_debug_name(Severity s) {
  return kDebugNames[static_cast<std::size_t>(s) & 3];
}

void write_json(JsonWriter& w, Severity s) { w.string(severity_wire_name(s)); }

// The position of the matching name becomes the enum value, so "high", found at 2, gives
// Severity::high. On failure out is left unchanged.
Status read_json(const Json& value, JsonSource, Severity& out) {
  const std::string* name = value.string();
  if (name == nullptr) return invalid_type(value, "a string");
  for (std::size_t i = 0; i < kWireNames.size(); ++i) {
    if (kWireNames[i] == *name) {
      out = static_cast<Severity>(i);
      return ok_status();
    }
  }
  return unknown_variant(*name, kWireNames);
}

void append_debug(std::string& out, Severity s) { out += severity_debug_name(s); }

}  // namespace protocol
