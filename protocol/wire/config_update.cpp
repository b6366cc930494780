/*
 * Writes a configuration update as one JSON object with its keys in a fixed order.
 */
#include "protocol/wire/config_update.h"

namespace protocol {

void write_json(JsonWriter& w, const ConfigUpdate& u) {
  w.begin_object().key("name").string(u.name).key("firewall");
  write_json(w, u.firewall);
  w.key("version").u64(u.version).key("prev").string(u.prev);
  if (u.enterprise_signer) w.key("enterprise_signer").string(*u.enterprise_signer);
  // The signed text depends on this comparison: changing the defaults of Thresholds changes which
  // updates carry the key.
  if (u.thresholds != Thresholds{}) {
    w.key("thresholds");
    write_json(w, u.thresholds);
  }
  w.end_object();
}

}  // namespace protocol
