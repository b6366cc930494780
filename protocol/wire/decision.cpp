/*
 * Reads a tagged decision and prints it for debugging. read_tagged first settles the variant,
 * whose index becomes the verdict, and the verdict then picks the field table for the remaining
 * fields.
 */
#include "protocol/wire/decision.h"

#include "protocol/wire/record_fields.h"

namespace protocol {
namespace {

// Must stay in the order of Verdict, as must kVariants: the tag's index is cast straight to the
// enum, so "ask" at index 2 gives Verdict::ask.
constexpr std::string_view kTags[] = {"allow", "deny", "ask"};
constexpr TaggedShape kTagged = {"decision", "internally tagged enum Decision", kTags};

constexpr Field<Decision> kReason[] = {field<&Decision::reason>("reason")};
// By verdict; allow has no fields.
constexpr RecordFields<Decision> kVariants[] = {
    {"unit variant Decision::Allow", {}},
    {"struct variant Decision::Deny", kReason},
    {"struct variant Decision::Ask", kReason},
};

const RecordFields<Decision>& variant_of(Verdict verdict) { return kVariants[static_cast<std::size_t>(verdict)]; }

}  // namespace

Status read_json(const Json& value, JsonSource source, Decision& out) {
  Result<TaggedValue> tagged = read_tagged(value, kTagged, source);
  if (!tagged) return tagged.failure();
  out.verdict = static_cast<Verdict>(tagged->variant);
  // Returns without touching out.reason, which keeps whatever the caller had in it.
  if (out.verdict == Verdict::allow) return ok_status();
  return read_record(tagged->fields, variant_of(out.verdict), source, out);
}

void append_debug(std::string& out, const Decision& decision) {
  append_record_debug(out, variant_of(decision.verdict), decision);
}

}  // namespace protocol
