#include "korvend/discovery/discover_cores.h"

#include <algorithm>

#include "korvend/discovery/mdns_browser.h"
#include "korvend/discovery/utf8.h"

namespace korvend {
namespace {

constexpr std::size_t kMaxCores = 64;

// The Cores in the order of their names.
std::vector<DiscoveredCore> collect_cores(std::map<std::string, DiscoveredCore> cores) {
  std::vector<DiscoveredCore> list;
  list.reserve(cores.size());
  for (auto& [name, core] : cores) list.push_back(std::move(core));
  return list;
}

}  // namespace

std::string core_instance_name(std::string_view fullname) {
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
  std::stable_sort(addrs.begin(), addrs.end(), [](const auto& x, const auto& y) {
    return x.address().is_v4() && !y.address().is_v4();
  });
  return addrs;
}

std::map<std::string, std::string> txt_to_map(const ResolvedService& service) {
  std::map<std::string, std::string> txt;
  for (const TxtProperty& p : service.txt) {
    std::string value;
    if (p.value && is_valid_utf8(*p.value)) value = *p.value;
    txt[p.key] = std::move(value);
  }
  return txt;
}

protocol::Result<std::vector<DiscoveredCore>> discover_cores(std::chrono::nanoseconds timeout) {
  auto browser = MdnsBrowser::create();
  if (!browser) return browser.failure();
  auto channel = (*browser)->browse(kCoreServiceType);
  if (!channel) return channel.failure();

  const auto deadline = std::chrono::steady_clock::now() + timeout;
  std::map<std::string, DiscoveredCore> cores;
  while (std::chrono::steady_clock::now() < deadline) {
    std::optional<ResolvedService> service = (*channel)->receive_until(deadline);
    if (!service) break;
    DiscoveredCore core;
    core.addrs = service_socket_addrs(*service);
    core.txt = txt_to_map(*service);
    core.name = core_instance_name(service->fullname);
    // A later resolution replaces the earlier one entirely; a hostile network
    // cannot grow the list past kMaxCores names.
    auto it = cores.find(core.name);
    if (it != cores.end()) {
      it->second = std::move(core);
    } else if (cores.size() < kMaxCores) {
      std::string key = core.name;
      cores.emplace(std::move(key), std::move(core));
    }
  }
  (void)(*browser)->shutdown();
  return collect_cores(std::move(cores));
}

}  // namespace korvend
