/*
 * Converts firewall settings to and from JSON tagged with a kind. Reading picks the kind first,
 * then a record shape that says which fields belong to it; writing branches on the kind directly,
 * so a new field has to be added on both sides. dry_run carries nothing but its kind.
 */
#include "protocol/firewall_config.h"

namespace protocol {
namespace {

// Indexed by FirewallKind when writing and cast back to it when reading, so the order must match
// the enum.
constexpr std::string_view kKinds[] = {"dry_run", "mikrotik", "openwrt"};
constexpr TaggedShape kTagged = {"kind", "internally tagged enum FirewallConfig", kKinds};

// The positions matter: firewall_config_from_json switches on them, so url is 0 and list is 4.
constexpr RecordField kMikrotikFields[] = {
    {"url", Presence::required},        {"user", Presence::required},
    {"password", Presence::required},   {"cert_sha256", Presence::optional},
    {"list", Presence::optional},
};
constexpr RecordShape kMikrotik = {"struct variant FirewallConfig::Mikrotik",
                                   "struct variant FirewallConfig::Mikrotik with 5 elements",
                                   kMikrotikFields};
// Takes only the first four entries, leaving out list, which therefore has to stay last.
constexpr RecordShape kOpenwrt = {"struct variant FirewallConfig::Openwrt",
                                  "struct variant FirewallConfig::Openwrt with 4 elements",
                                  std::span<const RecordField>(kMikrotikFields, 4)};

}  // namespace

void write_json(JsonWriter& w, const FirewallConfig& f) {
  w.begin_object().key("kind").string(kKinds[static_cast<std::size_t>(f.kind)]);
  // A dry_run config skips this and comes out with the kind alone, whatever its other members
  // hold.
  if (f.kind != FirewallKind::dry_run) {
    w.key("url").string(f.url).key("user").string(f.user).key("password").string(f.password);
    w.key("cert_sha256").optional_string(f.cert_sha256);
    if (f.kind == FirewallKind::mikrotik) w.key("list").optional_string(f.list);
  }
  w.end_object();
}

std::string firewall_config_to_json(const FirewallConfig& f) {
  JsonWriter w;
  write_json(w, f);
  return w.take();
}

Result<FirewallConfig> firewall_config_from_json(const Json& value, JsonSource source) {
  Result<TaggedValue> tagged = read_tagged(value, kTagged, source);
  if (!tagged) return tagged.failure();
  FirewallConfig f;
  f.kind = static_cast<FirewallKind>(tagged->variant);
  if (f.kind == FirewallKind::dry_run) return f;
  const RecordShape& shape = f.kind == FirewallKind::mikrotik ? kMikrotik : kOpenwrt;
  Status s = read_record(tagged->fields, shape, source, [&](std::size_t i, const Json& field) -> Status {
    switch (i) {
      case 0: return store(f.url, read_string(field));
      case 1: return store(f.user, read_string(field));
      case 2: return store(f.password, read_string(field));
      case 3: return store(f.cert_sha256, read_optional_string(field));
      // Index 4, which only the mikrotik shape has.
      default: return store(f.list, read_optional_string(field));
    }
  });
  if (!s) return s.failure();
  return f;
}

}  // namespace protocol
