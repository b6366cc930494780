/*
 * Writes an approval as one JSON object in which every key appears, even for an empty hwid.
 */
#include "protocol/wire/approval.h"

namespace protocol {

void write_json(JsonWriter& w, const Approval& a) {
  w.begin_object().key("core").string(a.core).key("host").string(a.host).key("hwid").string(a.hwid);
  w.key("timestamp_ms").u64(a.timestamp_ms).key("signature").string(a.signature).end_object();
}

}  // namespace protocol
