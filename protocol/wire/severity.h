// Severity: the level of a finding, low < medium < high < critical (compared by value).
// Written as its wire name; pure functions, any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "protocol/json/json.h"
#include "protocol/json/json_writer.h"
#include "protocol/result.h"
#include "protocol/wire/record_reader.h"

namespace protocol {

enum class Severity : std::uint8_t { low = 0, medium = 1, high = 2, critical = 3 };

std::string_view severity_wire_name(Severity s);   // "medium"
std::string_view severity_debug_name(Severity s);  // "Medium"

void write_json(JsonWriter& w, Severity s);  // "medium"

// A string holding one of the four wire names, matched exactly.
Status read_json(const Json& value, JsonSource source, Severity& out);

void append_debug(std::string& out, Severity s);

}  // namespace protocol
