/*
 * Turns the owner's input and the Core's reported configuration into the next update, then checks
 * it. next_config_update fills every field without judging any, so check_config_update must run on
 * its result before signing.
 */
#include "src/commands/config_proposal.h"

#include <utility>

#include "protocol/utf8.h"
#include "src/failure_texts.h"

namespace app {

std::string core_name_from_input(std::string_view name) {
  std::string_view trimmed = protocol::trim_white_space(name);
  std::size_t end = 0;
  for (std::size_t chars = 0; end < trimmed.size() && chars < kCoreNameMaxChars; ++chars) {
    std::size_t length = protocol::utf8_sequence_length(trimmed, end);
    // `end` counts bytes and `chars` characters, so 48 two-byte characters keep 96 bytes. A length
    // of 0 still advances one byte, which keeps the loop moving.
    end += length == 0 ? 1 : length;
  }
  return std::string(trimmed.substr(0, end));
}

bool thresholds_follow_rule(const protocol::Thresholds& thresholds) {
  // Relies on Severity's values rising with severity. Equal thresholds pass, so high with high is
  // accepted.
  return thresholds.ask_from != protocol::Severity::critical && thresholds.ask_from <= thresholds.deny_from;
}

protocol::ConfigUpdate next_config_update(std::string_view name, protocol::FirewallConfig firewall,
                                          const std::optional<protocol::Thresholds>& thresholds,
                                          const std::optional<protocol::ConfigSummary>& current) {
  protocol::ConfigUpdate update;
  update.name = core_name_from_input(name);
  update.firewall = std::move(firewall);
  // A current version 7 gives 8, with `prev` naming the configuration it replaces.
  update.version = current ? current->version + 1 : 1;
  update.prev = current ? current->hash : std::string();
  update.enterprise_signer = current ? current->enterprise_signer : std::nullopt;
  if (thresholds)
    update.thresholds = *thresholds;
  else if (current)
    update.thresholds = current->thresholds;
  return update;
}

protocol::Status check_config_update(const protocol::ConfigUpdate& update) {
  if (update.name.empty()) return protocol::fail(std::string(kNoName));
  if (!thresholds_follow_rule(update.thresholds)) return protocol::fail(std::string(kThresholdsRule));
  return protocol::ok_status();
}

}  // namespace app
