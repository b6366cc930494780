/*
 * Reads a ConfigSummary from JSON and prints it as debug text. Reading is table-driven:
 * read_record gets the field table and a callback, which picks the member and its typed reader by
 * the field's index. A failed status is returned in place of the record.
 */
#include "protocol/config_summary.h"

#include "protocol/debug_text.h"

namespace protocol {
namespace {

// The order here fixes the case numbers in config_summary_from_json: entry 0 is name, entry 6
// thresholds. Moving an entry without renumbering the switch would store values in the wrong
// member.
constexpr RecordField kFields[] = {
    {"name", Presence::required},         {"firewall", Presence::required},
    {"version", Presence::defaulted},     {"hash", Presence::defaulted},
    {"enterprise", Presence::defaulted},  {"enterprise_signer", Presence::defaulted},
    {"thresholds", Presence::defaulted},
};
// The 7 is plain text and must follow the number of entries in kFields.
constexpr RecordShape kShape = {"struct ConfigSummary", "struct ConfigSummary with 7 elements",
                                kFields};

}  // namespace

Result<ConfigSummary> config_summary_from_json(const Json& value, JsonSource source) {
  ConfigSummary c;
  Status s = read_record(value, kShape, source, [&](std::size_t i, const Json& field) -> Status {
    switch (i) {
      case 0: return store(c.name, read_string(field));
      case 1: return store(c.firewall, read_string(field));
      case 2: return store(c.version, read_u64(field));
      case 3: return store(c.hash, read_string(field));
      case 4: return store(c.enterprise, read_bool(field));
      case 5: return store(c.enterprise_signer, read_optional_string(field));
      // Index 6 lands here, and so would an entry added to the table without its own case.
      default: return store(c.thresholds, thresholds_from_json(field, source));
    }
  });
  if (!s) return s.failure();
  return c;
}

void append_debug(std::string& out, const ConfigSummary& c) {
  out += "ConfigSummary { name: ";
  append_debug_quoted(out, c.name);
  out += ", firewall: ";
  append_debug_quoted(out, c.firewall);
  out += ", version: " + std::to_string(c.version);
  out += ", hash: ";
  append_debug_quoted(out, c.hash);
  out += c.enterprise ? ", enterprise: true" : ", enterprise: false";
  out += ", enterprise_signer: ";
  append_debug_optional_text(out, c.enterprise_signer);
  out += ", thresholds: ";
  append_debug(out, c.thresholds);
  out += " }";
}

}  // namespace protocol
