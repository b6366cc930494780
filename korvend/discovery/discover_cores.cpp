/*
 * Runs one timed browse and turns what it resolves into a bounded list of Cores. Each resolved
 * service leaves the browser's channel, has its addresses, TXT properties and name converted, and
 * goes into a CoreList under its name as announced. Only discover_cores waits or touches the
 * network; the other functions work on their arguments and, for CoreList, on its own members. The
 * list is moved out once the browser has been shut down.
 */
#include "korvend/discovery/discover_cores.h"

#include <algorithm>

#include "korvend/discovery/core_places.h"
#include "korvend/discovery/mdns_browser.h"
#include "protocol/utf8.h"

namespace korvend {

void CoreList::add(std::string announced_name, DiscoveredCore core) {
  auto id = core.txt.find("id");
  const CorePlace place =
      core_place(id == core.txt.end() ? std::nullopt : std::optional<std::string_view>(id->second), wanted_id_);
  auto it = cores_.find(announced_name);
  if (it != cores_.end()) {
    // The old place goes back before the room check, so a Core listed already does not compete
    // with itself: with all 256 places for ids taken, its new resolution frees one and takes it
    // again.
    places_.give_back(it->second.place);
    cores_.erase(it);
  }
  if (!places_.has_room(place)) return;
  places_.take(place);
  cores_.emplace(std::move(announced_name), Listed{std::move(core), place});
}

std::vector<DiscoveredCore> CoreList::take() && {
  std::vector<DiscoveredCore> list;
  list.reserve(cores_.size());
  for (auto& [name, listed] : cores_) list.push_back(std::move(listed.core));
  return list;
}

std::string core_instance_name(std::string_view fullname) {
  // "Attic._zelk-core._udp.local." loses the type here and the dot below, which leaves "Attic".
  while (fullname.size() >= kCoreServiceType.size() && fullname.ends_with(kCoreServiceType)) {
    fullname.remove_suffix(kCoreServiceType.size());
  }
  while (fullname.ends_with('.')) fullname.remove_suffix(1);
  return std::string(fullname);
}

std::vector<asio::ip::udp::endpoint> service_socket_addrs(const ResolvedService& service) {
  std::vector<asio::ip::udp::endpoint> addrs;
  for (const asio::ip::address& a : service.addresses) {
    if (a.is_v6()) {
      // No flow information and no scope: only the bare address is announced.
      addrs.emplace_back(asio::ip::address_v6(a.to_v6().to_bytes()), service.port);
    } else {
      addrs.emplace_back(a, service.port);
    }
  }
  // The sort must be stable, because the comparison only tells IPv4 from IPv6 and treats two
  // addresses of one family as equal.
  std::stable_sort(addrs.begin(), addrs.end(), [](const auto& x, const auto& y) {
    return x.address().is_v4() && !y.address().is_v4();
  });
  return addrs;
}

std::map<std::string, std::string> txt_to_map(const ResolvedService& service) {
  std::map<std::string, std::string> txt;
  for (const TxtProperty& p : service.txt) {
    std::string value;
    if (p.value && protocol::is_valid_utf8(*p.value)) value = *p.value;
    txt[p.key] = std::move(value);
  }
  return txt;
}

protocol::Result<std::vector<DiscoveredCore>> discover_cores(std::chrono::nanoseconds timeout,
                                                             std::string_view wanted_id,
                                                             const PassedOver& passed_over) {
  auto browser = MdnsBrowser::create();
  if (!browser) return browser.failure();
  auto channel = (*browser)->browse(kCoreServiceType, std::string(wanted_id), passed_over);
  if (!channel) return channel.failure();

  const auto deadline = std::chrono::steady_clock::now() + timeout;
  CoreList cores(wanted_id);
  while (std::chrono::steady_clock::now() < deadline) {
    std::optional<ResolvedService> service = (*channel)->receive_until(deadline);
    // Nothing comes back at the deadline, or earlier when the browse thread has closed the channel
    // and it is drained.
    if (!service) break;
    DiscoveredCore core;
    core.addrs = service_socket_addrs(*service);
    core.txt = txt_to_map(*service);
    std::string announced_name = core_instance_name(service->fullname);
    core.name = protocol::valid_utf8(announced_name);
    cores.add(std::move(announced_name), std::move(core));
  }
  (void)(*browser)->shutdown();
  return std::move(cores).take();
}

}  // namespace korvend
