#include "protocol/signed_head.h"

#include <algorithm>

#include "protocol/debug_text.h"

namespace protocol {
namespace {

constexpr FieldSpec kFields[] = {
    {"first_seq", Presence::required}, {"seq", Presence::required},
    {"timestamp_ms", Presence::required}, {"head", Presence::required},
    {"merkle_root", Presence::required}, {"ed25519_sig", Presence::required},
    {"ml_dsa_65_sig", Presence::required},
};
constexpr RecordShape kShape = {"struct SignedHead", "struct SignedHead with 7 elements", kFields};

}  // namespace

Result<Digest> digest_from_hex(const Json& value) {
  Result<Bytes> bytes = read_hex(value);
  if (!bytes) return bytes.failure();
  if (bytes->size() != 32) return fail("digest must be 32 bytes");
  Digest digest;
  std::copy(bytes->begin(), bytes->end(), digest.begin());
  return digest;
}

Result<SignedHead> signed_head_from_json(const Json& value, JsonSource source) {
  SignedHead h;
  Status s = read_record(value, kShape, source, [&](std::size_t i, const Json& field) -> Status {
    switch (i) {
      case 0: return store(h.first_seq, read_u64(field));
      case 1: return store(h.seq, read_u64(field));
      case 2: return store(h.timestamp_ms, read_u64(field));
      case 3: return store(h.head, digest_from_hex(field));
      case 4: return store(h.merkle_root, digest_from_hex(field));
      case 5: return store(h.ed25519_sig, read_hex(field));
      default: return store(h.ml_dsa_65_sig, read_hex(field));
    }
  });
  if (!s) return s.failure();
  return h;
}

void append_debug(std::string& out, const SignedHead& h) {
  out += "SignedHead { first_seq: " + std::to_string(h.first_seq);
  out += ", seq: " + std::to_string(h.seq);
  out += ", timestamp_ms: " + std::to_string(h.timestamp_ms);
  out += ", head: ";
  append_debug_bytes(out, h.head);
  out += ", merkle_root: ";
  append_debug_bytes(out, h.merkle_root);
  out += ", ed25519_sig: ";
  append_debug_bytes(out, h.ed25519_sig);
  out += ", ml_dsa_65_sig: ";
  append_debug_bytes(out, h.ml_dsa_65_sig);
  out += " }";
}

}  // namespace protocol
