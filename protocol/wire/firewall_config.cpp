/*
 * Reads and writes a firewall configuration whose set of fields depends on its kind. The kind is
 * an index into both the tag names and the field tables, so reading turns the tag into a kind and
 * then a table, and writing goes the other way.
 */
#include "protocol/wire/firewall_config.h"

#include "protocol/wire/record_fields.h"

namespace protocol {
namespace {

// Same order as FirewallKind, since both directions cast between index and enum.
constexpr std::string_view kKinds[] = {"dry_run", "mikrotik", "openwrt"};
constexpr TaggedShape kTagged = {"kind", "internally tagged enum FirewallConfig", kKinds};

// list has to stay last: openwrt takes the first 4 entries of this table, so a field inserted
// before it would shift what openwrt reads and writes.
constexpr Field<FirewallConfig> kMikrotikFields[] = {
    field<&FirewallConfig::url>("url"),
    field<&FirewallConfig::user>("user"),
    field<&FirewallConfig::password>("password"),
    field<&FirewallConfig::cert_sha256>("cert_sha256", Presence::optional),
    field<&FirewallConfig::list>("list", Presence::optional),
};
// By kind; openwrt has mikrotik's fields but the list, dry_run none.
constexpr RecordFields<FirewallConfig> kVariants[] = {
    {"unit variant FirewallConfig::DryRun", {}},
    {"struct variant FirewallConfig::Mikrotik", kMikrotikFields},
    {"struct variant FirewallConfig::Openwrt", std::span<const Field<FirewallConfig>>(kMikrotikFields, 4)},
};

const RecordFields<FirewallConfig>& variant_of(FirewallKind kind) {
  return kVariants[static_cast<std::size_t>(kind)];
}

}  // namespace

void write_json(JsonWriter& w, const FirewallConfig& f) {
  // The tag is written before the fields; for dry_run the table is empty and the tag is the whole
  // object.
  w.begin_object().key(kTagged.tag).string(kKinds[static_cast<std::size_t>(f.kind)]);
  write_fields(w, variant_of(f.kind), f);
  w.end_object();
}

Status read_json(const Json& value, JsonSource source, FirewallConfig& out) {
  Result<TaggedValue> tagged = read_tagged(value, kTagged, source);
  if (!tagged) return tagged.failure();
  out.kind = static_cast<FirewallKind>(tagged->variant);
  // The other members of out are left as they were.
  if (out.kind == FirewallKind::dry_run) return ok_status();
  return read_record(tagged->fields, variant_of(out.kind), source, out);
}

}  // namespace protocol
