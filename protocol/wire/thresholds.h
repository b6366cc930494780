// Thresholds: from ask_from upward the Core asks the owner, from deny_from upward it denies.
// No order between the two is enforced here. Pure functions, any thread.
#pragma once

#include <string>

#include "protocol/json/json.h"
#include "protocol/json/json_writer.h"
#include "protocol/result.h"
#include "protocol/wire/record_reader.h"
#include "protocol/wire/severity.h"

namespace protocol {

struct Thresholds {
  Severity ask_from = Severity::medium;
  Severity deny_from = Severity::high;

  friend bool operator==(const Thresholds&, const Thresholds&) = default;
};

// {"ask_from":"medium","deny_from":"high"}
void write_json(JsonWriter& w, const Thresholds& t);

// An object with both keys, or the array [ask_from, deny_from]. The page's argument is
// read with JsonSource::argument (only an over-long array fails with another text).
Status read_json(const Json& value, JsonSource source, Thresholds& out);

// Thresholds { ask_from: Medium, deny_from: High }
void append_debug(std::string& out, const Thresholds& t);

}  // namespace protocol
