/*
 * Reads a SignedHead from a JSON tree or directly from the parser's text, and writes its debug
 * text. Both readers use kFields for field positions and digest_from_text for the two digests, so
 * they apply the same digest rule. The tree reader returns failure texts, while the text reader
 * only reports success or not.
 */
#include "protocol/signed_head.h"

#include <algorithm>

#include "protocol/debug_text.h"
#include "protocol/text_record_reader.h"

namespace protocol {
namespace {

// The switches in signed_head_from_json and signed_head_from_text both depend on these positions,
// so a change of order must be made in all three places.
constexpr RecordField kFields[] = {
    {"first_seq", Presence::required}, {"seq", Presence::required},
    {"timestamp_ms", Presence::required}, {"head", Presence::required},
    {"merkle_root", Presence::required}, {"ed25519_sig", Presence::required},
    {"ml_dsa_65_sig", Presence::required},
};
constexpr RecordShape kShape = {"struct SignedHead", "struct SignedHead with 7 elements", kFields};

Result<Digest> digest_from_text(std::string_view text) {
  Result<Bytes> bytes = from_hex(text);
  if (!bytes) return bytes.failure();
  // Digest has a fixed size, so the length is checked before the copy, which would otherwise run
  // past its end or leave part of it unset. 64 hexadecimal digits give the required 32 bytes.
  if (bytes->size() != 32) return fail("digest must be 32 bytes");
  Digest digest;
  std::copy(bytes->begin(), bytes->end(), digest.begin());
  return digest;
}

}  // namespace

Result<Digest> digest_from_hex(const Json& value) {
  const std::string* text = value.string();
  // A value that is not a string fails by type before any hexadecimal decoding.
  if (text == nullptr) return invalid_type(value, "a string");
  return digest_from_text(*text);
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
      // The signatures are read as byte strings of variable length, without the 32-byte rule of
      // the digests.
      case 5: return store(h.ed25519_sig, read_hex(field));
      default: return store(h.ml_dsa_65_sig, read_hex(field));
    }
  });
  if (!s) return s.failure();
  return h;
}

// On false, `h` may already hold some fields, so the caller must discard it; read_list_reply does
// so by giving up its whole reply.
bool signed_head_from_text(JsonParser& p, int depth, SignedHead& h) {
  // Anything but an object, such as the positional array form, goes through the tree reader.
  if (p.peek() != '{') {
    return text_value(p, depth, h, [](const Json& v) { return signed_head_from_json(v); });
  }
  std::string hex;
  // Reads one hexadecimal field; `hex` is shared between fields to reuse its storage, and `slot`
  // changes only after decoding succeeds.
  auto bytes = [&](auto& slot, auto&& decode) {
    if (!text_string(p, hex)) return false;
    auto decoded = decode(hex);
    if (!decoded) return false;
    slot = std::move(decoded).value();
    return true;
  };
  return text_object(p, depth, kFields, [&](std::size_t i, int d) -> bool {
    switch (i) {
      case 0: return text_value(p, d, h.first_seq, read_u64);
      case 1: return text_value(p, d, h.seq, read_u64);
      case 2: return text_value(p, d, h.timestamp_ms, read_u64);
      case 3: return bytes(h.head, digest_from_text);
      case 4: return bytes(h.merkle_root, digest_from_text);
      case 5: return bytes(h.ed25519_sig, from_hex);
      default: return bytes(h.ml_dsa_65_sig, from_hex);
    }
  });
}

// Digests and signatures are written through append_debug_bytes, not as the hexadecimal text they
// were read from.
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
