/*
 * Turns services found by a browse into Discovered records, orders them and writes them as JSON.
 * collect_discovered passes each service through discovered_from_service and drops those without a
 * usable id; the discover command then sorts the rest with discovered_order before writing the
 * list.
 */
#include "src/commands/discovered.h"

#include "korvend/quic/connection.h"
#include "korvend/quic/fingerprint.h"
#include "src/state/core_address.h"
#include "src/state/core_id.h"

#include "src/commands/written_fields.h"

namespace app {
namespace {

constexpr WrittenField<Discovered> kFields[] = {
    written<&Discovered::id>("id"),
    written<&Discovered::fingerprint>("fingerprint"),
    written<&Discovered::name>("name"),
    written<&Discovered::state>("state"),
    written<&Discovered::address>("address"),
};

}  // namespace

void write_json(protocol::JsonWriter& w, const Discovered& core) { write_record<Discovered>(w, kFields, core); }

std::vector<std::string_view> record_keys(std::type_identity<Discovered>) { return field_keys<Discovered>(kFields); }

std::string discovered_to_json(const Discovered& core) {
  return protocol::to_json_text(core);
}

std::string discovered_list_to_json(const std::vector<Discovered>& cores) {
  protocol::JsonWriter w;
  w.begin_array();
  for (const Discovered& core : cores) write_json(w, core);
  w.end_array();
  return w.take();
}

std::optional<Discovered> discovered_from_service(korvend::DiscoveredCore service) {
  auto id = service.txt.find("id");
  if (id == service.txt.end()) return std::nullopt;
  // The id is parsed before its text is moved out below, and the fingerprint comes from the parsed
  // bytes, so the spelling of the hex digits does not affect it.
  protocol::Result<protocol::Ed25519Key> bytes = parse_core_id(id->second);
  if (!bytes) return std::nullopt;

  Discovered core;
  core.id = std::move(id->second);
  core.fingerprint = korvend::key_fingerprint(*bytes);
  auto name = service.txt.find("name");
  // An empty announced name counts as missing, and the service's own name is used instead.
  core.name = name != service.txt.end() && !name->second.empty() ? std::move(name->second)
                                                                  : std::move(service.name);
  auto state = service.txt.find("state");
  if (state != service.txt.end()) core.state = std::move(state->second);
  // Only the first address is kept, in the order the browse gave them.
  if (!service.addrs.empty()) core.address = korvend::address_text(service.addrs.front());
  return core;
}

std::vector<Discovered> collect_discovered(std::vector<korvend::DiscoveredCore> services) {
  std::vector<Discovered> cores;
  for (korvend::DiscoveredCore& service : services) {
    // Nothing is merged here: two services with the same id give two records.
    if (auto core = discovered_from_service(std::move(service))) cores.push_back(std::move(*core));
  }
  return cores;
}

// std::string compares through char_traits<char>, which orders bytes as unsigned
// values: byte for byte, no locale, no case folding.
bool discovered_order(const Discovered& a, const Discovered& b) {
  // A positive compare puts the greater state first: "unpaired", then "paired_here", "active" and
  // last the empty state. Records equal in state and name compare false both ways, which leaves
  // their order to the stable sort.
  if (int states = a.state.compare(b.state); states != 0) return states > 0;
  return a.name < b.name;
}

}  // namespace app
