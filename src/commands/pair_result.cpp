/*
 * Turns a pairing result into JSON from one field table, which the writer and the key list share
 * so that their names cannot drift apart.
 */
#include "src/commands/pair_result.h"

#include "src/commands/written_fields.h"

namespace app {
namespace {

// A member added to PairResult stays out of the JSON until it has a row here.
constexpr WrittenField<PairResult> kFields[] = {
    written<&PairResult::confirmation_code>("confirmation_code"),
    written<&PairResult::fingerprint>("fingerprint"),
};

}  // namespace

void write_json(protocol::JsonWriter& w, const PairResult& result) { write_record<PairResult>(w, kFields, result); }

std::vector<std::string_view> record_keys(std::type_identity<PairResult>) { return field_keys<PairResult>(kFields); }

std::string pair_result_to_json(const PairResult& result) {
  return protocol::to_json_text(result);
}

}  // namespace app
