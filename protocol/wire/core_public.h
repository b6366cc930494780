// CorePublic: the Core's two head public keys. Its compact JSON text is the whole content
// of pinned.json. The record accepts keys of any length; the operations that use them test
// the lengths (32 and 1952 bytes). Pure functions, any thread.
#pragma once

#include <string>
#include <string_view>

#include "protocol/bytes.h"
#include "protocol/json/json.h"
#include "protocol/json/json_writer.h"
#include "protocol/result.h"
#include "protocol/wire/record_reader.h"

namespace protocol {

struct CorePublic {
  Bytes ed25519;
  Bytes ml_dsa_65;

  friend bool operator==(const CorePublic&, const CorePublic&) = default;
};

// Both keys required, as hexadecimal text.
Status read_json(const Json& value, JsonSource source, CorePublic& out);
// A whole text such as pinned.json: the object with JSON white space around it, nothing else.
Result<CorePublic> core_public_from_text(std::string_view text);

// {"ed25519":"…","ml_dsa_65":"…"} in lowercase hexadecimal, no white space.
void write_json(JsonWriter& w, const CorePublic& keys);

// CorePublic { ed25519: [1, 2], ml_dsa_65: [3] }
void append_debug(std::string& out, const CorePublic& keys);

}  // namespace protocol
