/*
 * Reads a decision from tagged JSON and prints one as debug text. read_tagged picks the variant,
 * then the shape for that verdict guides read_record over the remaining fields; a failure from
 * either is passed up to the caller. Only deny and ask carry a reason.
 */
#include "protocol/decision.h"

#include "protocol/debug_text.h"

namespace protocol {
namespace {

// The order must match Verdict, since the variant index is cast straight to it.
constexpr std::string_view kVariants[] = {"allow", "deny", "ask"};
constexpr TaggedShape kTagged = {"decision", "internally tagged enum Decision", kVariants};
constexpr RecordField kReason[] = {{"reason", Presence::required}};
constexpr RecordShape kDeny = {"struct variant Decision::Deny",
                               "struct variant Decision::Deny with 1 element", kReason};
constexpr RecordShape kAsk = {"struct variant Decision::Ask",
                              "struct variant Decision::Ask with 1 element", kReason};

}  // namespace

Result<Decision> decision_from_json(const Json& value, JsonSource source) {
  Result<TaggedValue> tagged = read_tagged(value, kTagged, source);
  if (!tagged) return tagged.failure();
  Decision d;
  d.verdict = static_cast<Verdict>(tagged->variant);
  if (d.verdict == Verdict::allow) return d;
  const RecordShape& shape = d.verdict == Verdict::deny ? kDeny : kAsk;
  // The field index is ignored because both shapes hold a single field.
  Status s = read_record(tagged->fields, shape, source, [&](std::size_t, const Json& field) {
    return store(d.reason, read_string(field));
  });
  if (!s) return s.failure();
  return d;
}

void append_debug(std::string& out, const Decision& d) {
  if (d.verdict == Verdict::allow) {
    out += "Allow";
    return;
  }
  out += d.verdict == Verdict::deny ? "Deny { reason: " : "Ask { reason: ";
  append_debug_quoted(out, d.reason);
  out += " }";
}

}  // namespace protocol
