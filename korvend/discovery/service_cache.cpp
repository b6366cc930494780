#include "korvend/discovery/service_cache.h"

#include <algorithm>
#include <set>

#include "korvend/discovery/utf8.h"

namespace korvend {
namespace {

constexpr auto kRetry = std::chrono::seconds(1);

bool due(const std::optional<ServiceCache::Clock::time_point>& asked,
         ServiceCache::Clock::time_point now) {
  return !asked || now - *asked >= kRetry;
}

}  // namespace

std::vector<TxtProperty> txt_properties(const std::vector<std::string>& strings) {
  std::vector<TxtProperty> out;
  for (const std::string& s : strings) {
    if (out.size() >= kMaxTxtProperties) break;
    std::size_t eq = s.find('=');
    std::string key = s.substr(0, eq);
    if (key.empty() || !is_valid_utf8(key)) continue;
    TxtProperty p{std::move(key), std::nullopt};
    if (eq != std::string::npos) p.value = s.substr(eq + 1);
    out.push_back(std::move(p));
  }
  return out;
}

ServiceCache::ServiceCache(DnsName service_type) : service_type_(std::move(service_type)) {}

std::vector<ResolvedService> ServiceCache::absorb(const DnsMessage& response,
                                                  Clock::time_point now) {
  std::vector<const DnsRecord*> records;
  for (const auto* section : {&response.answers, &response.additionals}) {
    for (const DnsRecord& rec : *section) {
      if (rec.rrclass == kClassIn) records.push_back(&rec);
    }
  }
  // Pointers first, then what they point at, so that the order of records
  // inside the datagram does not matter.
  for (const DnsRecord* rec : records) {
    if (rec->type == kTypePtr) absorb_record(*rec);
  }
  for (const DnsRecord* rec : records) {
    if (rec->type == kTypeSrv || rec->type == kTypeTxt) absorb_record(*rec);
  }
  for (const DnsRecord* rec : records) {
    if (rec->type == kTypeA || rec->type == kTypeAaaa) absorb_address(*rec, now);
  }
  drop_unused_hosts();

  std::vector<ResolvedService> changed;
  for (auto& [key, instance] : instances_) {
    std::optional<ResolvedService> now_resolved = snapshot(instance);
    if (now_resolved && now_resolved != instance.reported) changed.push_back(*now_resolved);
    instance.reported = std::move(now_resolved);
  }
  return changed;
}

void ServiceCache::absorb_record(const DnsRecord& rec) {
  if (rec.type == kTypePtr) {
    if (!same_name(rec.name, service_type_) || rec.ptr.empty()) return;
    std::string key = name_key(rec.ptr);
    if (rec.ttl == 0) {
      instances_.erase(key);  // goodbye
      return;
    }
    if (instances_.count(key) == 0 && instances_.size() < kMaxInstances) {
      instances_.emplace(key, Instance{rec.ptr, {}, {}, {}, {}});
    }
    return;
  }
  auto it = instances_.find(name_key(rec.name));
  if (it == instances_.end()) return;
  Instance& instance = it->second;
  if (rec.type == kTypeSrv) {
    if (rec.ttl == 0) {
      instance.srv.reset();
    } else {
      instance.srv = rec.srv;
      std::string host_key = name_key(rec.srv.target);
      if (hosts_.count(host_key) == 0) hosts_.emplace(host_key, Host{rec.srv.target, {}, {}});
    }
  } else if (rec.type == kTypeTxt) {
    if (rec.ttl == 0) {
      instance.txt.reset();
    } else {
      instance.txt = txt_properties(rec.txt);
    }
  }
}

void ServiceCache::absorb_address(const DnsRecord& rec, Clock::time_point now) {
  auto it = hosts_.find(name_key(rec.name));
  if (it == hosts_.end()) return;
  std::vector<Address>& addrs = it->second.addresses;
  const bool v4 = rec.type == kTypeA;
  if (rec.cache_flush) {
    // Records of this name and type older than a second are stale.
    std::erase_if(addrs, [&](const Address& a) {
      return a.address.is_v4() == v4 && now - a.received > kRetry;
    });
  }
  auto same = std::find_if(addrs.begin(), addrs.end(),
                           [&](const Address& a) { return a.address == rec.address; });
  if (rec.ttl == 0) {
    if (same != addrs.end()) addrs.erase(same);
  } else if (same != addrs.end()) {
    same->received = now;
  } else if (addrs.size() < kMaxAddressesPerHost) {
    addrs.push_back(Address{rec.address, now});
  }
}

void ServiceCache::drop_unused_hosts() {
  std::set<std::string> used;
  for (const auto& [key, instance] : instances_) {
    if (instance.srv) used.insert(name_key(instance.srv->target));
  }
  std::erase_if(hosts_, [&](const auto& entry) { return used.count(entry.first) == 0; });
}

std::optional<ResolvedService> ServiceCache::snapshot(const Instance& instance) const {
  if (!instance.srv || !instance.txt) return std::nullopt;
  auto host = hosts_.find(name_key(instance.srv->target));
  if (host == hosts_.end() || host->second.addresses.empty()) return std::nullopt;
  ResolvedService service;
  service.fullname = name_text(instance.name);
  service.port = instance.srv->port;
  for (const Address& a : host->second.addresses) service.addresses.push_back(a.address);
  service.txt = *instance.txt;
  return service;
}

std::vector<DnsQuestion> ServiceCache::due_questions(Clock::time_point now) {
  std::vector<DnsQuestion> out;
  if (!next_browse_ || now >= *next_browse_) {
    out.push_back(DnsQuestion{service_type_, kTypePtr, false});
    browse_interval_ = next_browse_ ? browse_interval_ * 2 : Clock::duration(kRetry);
    next_browse_ = now + browse_interval_;
  }
  for (auto& [key, instance] : instances_) {
    if ((instance.srv && instance.txt) || !due(instance.asked, now)) continue;
    out.push_back(DnsQuestion{instance.name, kTypeSrv, false});
    out.push_back(DnsQuestion{instance.name, kTypeTxt, false});
    instance.asked = now;
  }
  for (auto& [key, host] : hosts_) {
    if (!host.addresses.empty() || !due(host.asked, now)) continue;
    out.push_back(DnsQuestion{host.name, kTypeA, false});
    out.push_back(DnsQuestion{host.name, kTypeAaaa, false});
    host.asked = now;
  }
  return out;
}

}  // namespace korvend
