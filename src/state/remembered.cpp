/*
 * Converts the pairing record to and from JSON text and moves that text through the whole-file
 * read and write helpers. The conversions touch no file, so they can be used alone. Loading gives
 * nothing for either a failed read or refused text, and the caller cannot tell which.
 */
#include "src/state/remembered.h"

#include "protocol/json/json.h"
#include "protocol/json/json_reader.h"
#include "protocol/json/json_writer.h"
#include "protocol/wire/record_reader.h"
#include "src/state/state_file.h"
#include "src/state/data_dir.h"

namespace app {
std::string remembered_to_json(const Remembered& remembered) {
  protocol::JsonWriter out;
  out.begin_object();
  out.key("id").string(remembered.id);
  out.key("last_addr").optional_string(remembered.last_addr);
  out.key("name").optional_string(remembered.name);
  out.end_object();
  return out.take();
}

std::optional<Remembered> remembered_from_json(std::string_view text) {
  protocol::Result<protocol::Json> json = protocol::parse_json(text);
  if (!json) return std::nullopt;
  const protocol::JsonObject* members = json->object();
  if (!members) return std::nullopt;
  Remembered out;
  // The flags catch repeated keys, which the optional fields cannot: after "name":null the field
  // still looks unset, yet a second "name" must be refused.
  bool seen_id = false, seen_addr = false, seen_name = false;
  for (const protocol::JsonMember& member : *members) {
    if (member.name == "id") {
      const std::string* id = member.value.string();
      // Only the type is checked here, not that the string is a well-formed Core id.
      if (seen_id || !id) return std::nullopt;
      out.id = *id;
      seen_id = true;
    } else if (member.name == "last_addr") {
      if (seen_addr || !protocol::store(out.last_addr, protocol::read_optional_string(member.value))) return std::nullopt;
      seen_addr = true;
    } else if (member.name == "name") {
      if (seen_name || !protocol::store(out.name, protocol::read_optional_string(member.value))) return std::nullopt;
      seen_name = true;
    }
  }
  // Only id is required. {"id":"ab"} loads with no address and no name, just as if both were null.
  if (!seen_id) return std::nullopt;
  return out;
}

std::optional<Remembered> load_remembered(const DataDir& dir) {
  protocol::Result<std::string> text = read_state_file(dir, kCoreFile);
  if (!text) return std::nullopt;
  return remembered_from_json(*text);
}

protocol::Status save_remembered(const DataDir& dir, const Remembered& remembered) {
  return write_state_file(dir, kCoreFile, remembered_to_json(remembered));
}

}  // namespace app
