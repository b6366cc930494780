/*
 * Reads a configuration summary from JSON and prints it for debugging. Both directions go through
 * the one field table, so an entry added there is read and shown alike.
 */
#include "protocol/wire/config_summary.h"

#include "protocol/wire/record_fields.h"

namespace protocol {
namespace {

// Only the first two entries are required. The rest may be absent, so a reply without thresholds,
// for instance, is still accepted.
constexpr Field<ConfigSummary> kFields[] = {
    field<&ConfigSummary::name>("name"),
    field<&ConfigSummary::firewall>("firewall"),
    field<&ConfigSummary::version>("version", Presence::defaulted),
    field<&ConfigSummary::hash>("hash", Presence::defaulted),
    field<&ConfigSummary::enterprise>("enterprise", Presence::defaulted),
    field<&ConfigSummary::enterprise_signer>("enterprise_signer", Presence::defaulted),
    field<&ConfigSummary::thresholds>("thresholds", Presence::defaulted),
};
constexpr RecordFields<ConfigSummary> kRecord = {"struct ConfigSummary", kFields};

}  // namespace

Status read_json(const Json& value, JsonSource source, ConfigSummary& out) {
  return read_record(value, kRecord, source, out);
}

void append_debug(std::string& out, const ConfigSummary& config) { append_record_debug(out, kRecord, config); }

}  // namespace protocol
