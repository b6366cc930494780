/*
 * Reads a SignedHead from JSON and formats it as debug text, both through one field table.
 */
#include "protocol/wire/signed_head.h"

#include "protocol/wire/record_fields.h"

namespace protocol {
namespace {

// A member added to the struct is neither read nor shown until it has an entry here, while the
// defaulted operator== compares it at once.
constexpr Field<SignedHead> kFields[] = {
    field<&SignedHead::first_seq>("first_seq"),
    field<&SignedHead::seq>("seq"),
    field<&SignedHead::timestamp_ms>("timestamp_ms"),
    field<&SignedHead::head>("head"),
    field<&SignedHead::merkle_root>("merkle_root"),
    field<&SignedHead::ed25519_sig>("ed25519_sig"),
    field<&SignedHead::ml_dsa_65_sig>("ml_dsa_65_sig"),
};
constexpr RecordFields<SignedHead> kRecord = {"struct SignedHead", kFields};

}  // namespace

Status read_json(const Json& value, JsonSource source, SignedHead& out) {
  return read_record(value, kRecord, source, out);
}

void append_debug(std::string& out, const SignedHead& head) { append_record_debug(out, kRecord, head); }

}  // namespace protocol
