// Finds the Cores that announce "_zelk-core._udp.local." on the local network.
// discover_cores blocks its thread for the whole timeout while its own browser
// thread listens; calls on several threads at once are independent.
#pragma once

#include <chrono>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "korvend/discovery/core_places.h"
#include "korvend/discovery/discovered_core.h"
#include "korvend/discovery/resolved_service.h"
#include "protocol/result.h"

namespace korvend {

inline constexpr std::string_view kCoreServiceType = "_zelk-core._udp.local.";

// Every Core fully resolved within `timeout`, as many as their places hold
// (core_places.h); the Cores that announce `wanted_id` as their TXT "id" keep
// places of their own, and the addresses in `passed_over` are left out (with a
// Core that has no other). Always waits the timeout out unless the browser stops
// on its own. Fails only when no browse can start.
protocol::Result<std::vector<DiscoveredCore>> discover_cores(std::chrono::nanoseconds timeout,
                                                             std::string_view wanted_id = {},
                                                             const PassedOver& passed_over = {});

// The pieces of one browse, exposed for the callers' tests.

// The Cores of one browse by their instance names as announced, so that names
// that differ only in ill-formed bytes stay apart; bounded by their places
// (core_places.h).
class CoreList {
 public:
  explicit CoreList(std::string_view wanted_id) : wanted_id_(wanted_id) {}

  // A later resolution of the same name replaces the earlier one entirely, or
  // drops it when no place of its new kind is free.
  void add(std::string announced_name, DiscoveredCore core);
  // The Cores in the order of their announced names.
  std::vector<DiscoveredCore> take() &&;

 private:
  struct Listed {
    DiscoveredCore core;
    CorePlace place;
  };
  std::string wanted_id_;
  std::map<std::string, Listed> cores_;
  CorePlaces places_;
};

// The full instance name without every trailing service type, then without
// every trailing "." (bytes as announced; the listed name has its ill-formed
// bytes replaced).
std::string core_instance_name(std::string_view fullname);
// Each address with the service's port, IPv4 before IPv6, order kept otherwise.
std::vector<asio::ip::udp::endpoint> service_socket_addrs(const ResolvedService& service);
// Key to value; a missing or non-UTF-8 value is the empty text; the later of
// two equal keys wins.
std::map<std::string, std::string> txt_to_map(const ResolvedService& service);

}  // namespace korvend
