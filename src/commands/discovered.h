// Discovered: one candidate Core offered to the owner, from a discovery browse or
// a probe, and how browse results become such records and are ordered.
// Pure functions; any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "korvend/discovery/discovered_core.h"
#include "protocol/json/json_writer.h"

namespace app {

// The state of a probed Core paired with this very device (its status answers it).
inline constexpr std::string_view kPairedHere = "paired_here";

struct Discovered {
  std::string id;           // the Core id as advertised (browse) or lowercase hex (probe)
  std::string fingerprint;  // of the 32 id bytes
  std::string name;
  std::string state;        // "unpaired", "active", kPairedHere, whatever is announced, or empty
  std::string address;      // socket address text; empty when none is known
};

// {"id":…,"fingerprint":…,"name":…,"state":…,"address":…}
void write_json(protocol::JsonWriter& w, const Discovered& core);
std::string discovered_to_json(const Discovered& core);
std::string discovered_list_to_json(const std::vector<Discovered>& cores);
// The keys it writes, in its order.
std::vector<std::string_view> record_keys(std::type_identity<Discovered>);

// None when the TXT map has no "id" of 64 hexadecimal digits.
std::optional<Discovered> discovered_from_service(korvend::DiscoveredCore service);

// The services in input order, without those that give none.
std::vector<Discovered> collect_discovered(std::vector<korvend::DiscoveredCore> services);

// Whether a comes before b: states descending, then names ascending, both
// compared byte for byte. Use with a stable sort.
bool discovered_order(const Discovered& a, const Discovered& b);

}  // namespace app
