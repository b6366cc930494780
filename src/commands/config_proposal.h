// The configuration the owner proposes to the Core: the name as it is sent, the
// next ConfigUpdate built on the Core's current configuration, and the checks
// made on it before it is signed. Pure functions; any thread.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "protocol/result.h"
#include "protocol/wire/config_summary.h"
#include "protocol/wire/config_update.h"
#include "protocol/wire/firewall_config.h"
#include "protocol/wire/thresholds.h"
#include "src/failure_texts.h"

namespace app {

inline constexpr std::size_t kCoreNameMaxChars = 48;

// White space (the Unicode White_Space characters) cut from both ends, then the
// first 48 characters (scalar values, never a part of one) kept. UTF-8 in and out.
std::string core_name_from_input(std::string_view name);

// Asking starts at high at the latest and not above denying; kThresholdsRule says so.
bool thresholds_follow_rule(const protocol::Thresholds& thresholds);

// The update that follows `current` (none when the Core reported no configuration):
// the name from core_name_from_input, the firewall unchanged, the version one higher
// (1 without a configuration), prev = the current hash as reported (empty without),
// the enterprise signer carried over, and the given thresholds, else the current
// ones, else the defaults.
protocol::ConfigUpdate next_config_update(std::string_view name, protocol::FirewallConfig firewall,
                                          const std::optional<protocol::Thresholds>& thresholds,
                                          const std::optional<protocol::ConfigSummary>& current);

// Fails with "give the Core a name" for an empty name, then with the thresholds rule.
protocol::Status check_config_update(const protocol::ConfigUpdate& update);

}  // namespace app
