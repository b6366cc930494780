/*
 * Keeps what one browse has learned in two linked tables: instances by name, and the hosts their
 * SRV records point at. A response enters through absorb, which applies pointers, then SRV and
 * TXT, then addresses, and finally compares a snapshot of each touched instance with the one last
 * reported. due_questions reads the same tables for gaps and notes when it asked. The places an
 * instance holds, the admission order and the hosts' user sets must change together, so changes go
 * through take_place, leave_place, set_srv and erase.
 */
#include "korvend/discovery/service_cache.h"

#include <algorithm>
#include <set>

#include "protocol/utf8.h"

namespace korvend {
namespace {

// Serves as the least gap between repeated questions, the first browse interval and the age past
// which a cache flush drops an address.
constexpr auto kRetry = std::chrono::seconds(1);

bool due(const std::optional<ServiceCache::Clock::time_point>& asked,
         ServiceCache::Clock::time_point now) {
  return !asked || now - *asked >= kRetry;
}

}  // namespace

std::vector<TxtProperty> txt_properties(const std::vector<std::string>& strings) {
  std::vector<TxtProperty> out;
  for (const std::string& s : strings) {
    // The cap counts kept properties, so skipped strings do not use it up.
    if (out.size() >= kMaxTxtProperties) break;
    std::size_t eq = s.find('=');
    // Without "=" eq is npos and substr takes the whole string as the key. "a=b=c" gives key "a"
    // and value "b=c", and "id=" gives an empty value rather than none.
    std::string key = s.substr(0, eq);
    if (key.empty() || !protocol::is_valid_utf8(key)) continue;
    TxtProperty p{std::move(key), std::nullopt};
    if (eq != std::string::npos) p.value = s.substr(eq + 1);
    out.push_back(std::move(p));
  }
  return out;
}

ServiceCache::ServiceCache(DnsName service_type, std::string wanted_id, PassedOver passed_over)
    : service_type_(std::move(service_type)),
      wanted_id_(std::move(wanted_id)),
      passed_over_(std::move(passed_over)) {}

std::vector<ResolvedService> ServiceCache::absorb(const DnsMessage& response,
                                                  Clock::time_point now) {
  // These point into `response`, so they must not be kept beyond this call.
  std::vector<const DnsRecord*> records;
  TxtByInstance txt_here;  // the last TXT of each instance in this response
  for (const auto* section : {&response.answers, &response.additionals}) {
    for (const DnsRecord& rec : *section) {
      if (rec.rrclass != kClassIn) continue;
      records.push_back(&rec);
      if (rec.type == kTypeTxt) txt_here[name_key(rec.name)] = &rec;
    }
  }
  // Pointers first, then what they point at, so that the order of records
  // inside the datagram does not matter.
  for (const DnsRecord* rec : records) {
    if (rec->type == kTypePtr) absorb_pointer(*rec, txt_here);
  }
  Touched touched;
  for (const DnsRecord* rec : records) {
    if (rec->type == kTypeSrv || rec->type == kTypeTxt) absorb_record(*rec, touched);
  }
  // Addresses come last because absorb_address drops those of a host that no SRV names yet, and
  // set_srv is what creates the host entry.
  for (const DnsRecord* rec : records) {
    if (rec->type == kTypeA || rec->type == kTypeAaaa) absorb_address(*rec, now, touched);
  }

  // Only what this response touched can have changed.
  std::vector<ResolvedService> changed;
  for (const std::string& key : touched) {
    auto it = instances_.find(key);
    // A later record of the same response may have evicted an instance touched earlier, which is
    // why keys are collected and not iterators.
    if (it == instances_.end()) continue;
    Instance& instance = it->second;
    std::optional<ResolvedService> now_resolved = snapshot(instance);
    if (now_resolved && now_resolved != instance.reported) changed.push_back(*now_resolved);
    // Stored even when empty: a service that loses its last address and then regains it is
    // reported again, though its data is the same as before.
    instance.reported = std::move(now_resolved);
  }
  return changed;
}

CorePlace ServiceCache::place_of(const std::optional<std::vector<TxtProperty>>& txt) const {
  std::optional<std::string_view> id;
  if (txt) {
    for (const TxtProperty& p : *txt) {
      // The last "id" wins, and one without "=" clears an earlier one. The view points into `txt`,
      // so it is used up before returning.
      if (p.key == "id") id = p.value ? std::optional<std::string_view>(*p.value) : std::nullopt;
    }
  }
  return core_place(id, wanted_id_);
}

void ServiceCache::absorb_pointer(const DnsRecord& rec, const TxtByInstance& txt_here) {
  if (!same_name(rec.name, service_type_) || rec.ptr.empty()) return;
  std::string key = name_key(rec.ptr);
  auto it = instances_.find(key);
  if (rec.ttl == 0) {
    if (it != instances_.end()) erase(it);  // goodbye
    return;
  }
  // A repeated pointer changes nothing; a known instance moves to another place only through its
  // TXT, in absorb_record.
  if (it != instances_.end()) return;
  CorePlace place = CorePlace::kWithoutId;
  if (auto txt = txt_here.find(key); txt != txt_here.end() && txt->second->ttl != 0) {
    place = place_of(txt_properties(txt->second->txt));
  }
  if (!make_room(place)) return;
  // Only the name and place are set here. The TXT that decided the place is stored later in the
  // same absorb, by absorb_record.
  it = instances_.emplace(std::move(key), Instance{rec.ptr, {}, {}, {}, {}, place, 0}).first;
  take_place(it, place);
}

bool ServiceCache::make_room(CorePlace place) {
  if (places_.has_room(place)) return true;
  if (place == CorePlace::kWanted) {
    // The first to come keep these, unless they have nothing left to try.
    auto it = std::find_if(instances_.begin(), instances_.end(),
                           [&](const auto& entry) { return spent(entry.second); });
    if (it == instances_.end()) return false;
    erase(it);
    return true;
  }
  if (place != CorePlace::kWithoutId) return false;  // the first to come keep these
  // Needs without_id_ to be non-empty: with no room left for this kind, its holders are listed
  // there, and the lowest admission number is the oldest.
  erase(instances_.find(without_id_.begin()->second));
  return true;
}

bool ServiceCache::is_passed_over(const asio::ip::address& address, std::uint16_t port) const {
  return passed_over_.contains(asio::ip::udp::endpoint(address, port));
}

// The host's addresses are shared by its instances, whose ports may differ. With users on ports
// 5001 and 5002 and only 5001 passed over, the address is still kept for the other. Reading srv
// unchecked relies on set_srv listing only instances that have one.
bool ServiceCache::passed_over_for_all(const Host& host, const asio::ip::address& address) const {
  if (passed_over_.empty()) return false;
  return std::all_of(host.users.begin(), host.users.end(), [&](const std::string& key) {
    return is_passed_over(address, instances_.at(key).srv->port);
  });
}

bool ServiceCache::spent(const Instance& instance) const {
  if (instance.place != CorePlace::kWanted || !instance.srv) return false;
  auto host = hosts_.find(name_key(instance.srv->target));
  // An empty address list alone may mean that no answer has come yet; the passed_over flag tells
  // that apart from a host whose addresses were left out.
  if (host == hosts_.end() || (!host->second.passed_over && host->second.addresses.empty())) return false;
  // It had addresses, and none is left to try.
  return std::all_of(host->second.addresses.begin(), host->second.addresses.end(),
                     [&](const Address& a) { return is_passed_over(a.address, instance.srv->port); });
}

void ServiceCache::take_place(Instances::iterator it, CorePlace place) {
  Instance& instance = it->second;
  instance.place = place;
  instance.admitted = ++admissions_;
  places_.take(place);
  if (place == CorePlace::kWithoutId) without_id_.emplace(instance.admitted, it->first);
}

void ServiceCache::leave_place(const Instance& instance) {
  places_.give_back(instance.place);
  // Relies on place and admitted still being those that take_place set, so call this before
  // changing either.
  if (instance.place == CorePlace::kWithoutId) without_id_.erase(instance.admitted);
}

void ServiceCache::erase(Instances::iterator it) {
  // Must precede the removal from instances_, or the host would keep a user key that
  // passed_over_for_all can no longer look up.
  set_srv(it->first, it->second, std::nullopt);
  leave_place(it->second);
  instances_.erase(it);
}

void ServiceCache::set_srv(const std::string& key, Instance& instance, std::optional<SrvData> srv) {
  std::optional<std::string> old_host;
  // Taken before the SRV is replaced, since the old target is needed to find the host to leave.
  if (instance.srv) old_host = name_key(instance.srv->target);
  instance.srv = std::move(srv);
  std::optional<std::string> new_host;
  if (instance.srv) new_host = name_key(instance.srv->target);
  // With the same target only the SRV's other data, such as the port, can differ, so the host
  // keeps its addresses and its users.
  if (old_host == new_host) return;
  if (new_host) {
    auto host = hosts_.try_emplace(*new_host, Host{instance.srv->target, {}, {}, {}}).first;
    host->second.users.insert(key);
  }
  if (old_host) {
    auto host = hosts_.find(*old_host);
    host->second.users.erase(key);
    // A host lives only as long as some instance points at it, which bounds hosts_ by the number
    // of instances.
    if (host->second.users.empty()) hosts_.erase(host);
  }
}

void ServiceCache::absorb_record(const DnsRecord& rec, Touched& touched) {
  auto it = instances_.find(name_key(rec.name));
  if (it == instances_.end()) return;
  Instance& instance = it->second;
  touched.insert(it->first);
  if (rec.type == kTypeSrv) {
    set_srv(it->first, instance, rec.ttl == 0 ? std::nullopt : std::optional<SrvData>(rec.srv));
    return;
  }
  if (rec.ttl == 0) {
    instance.txt.reset();
  } else {
    instance.txt = txt_properties(rec.txt);
  }
  // A new TXT may give or take the instance's id. Where no place of the new kind
  // is free, it keeps the one it has.
  const CorePlace place = place_of(instance.txt);
  if (place == instance.place) return;
  // The old place is given back before asking for a new one, but instance.place keeps the old
  // kind. So make_room cannot pick this very instance for eviction, and a refusal can restore the
  // place just freed, under a new admission number.
  leave_place(instance);
  if (!make_room(place)) {
    take_place(it, instance.place);
    return;
  }
  take_place(it, place);
}

void ServiceCache::absorb_address(const DnsRecord& rec, Clock::time_point now, Touched& touched) {
  auto it = hosts_.find(name_key(rec.name));
  if (it == hosts_.end()) return;
  // Every instance on this host may resolve differently now, so absorb has to compare them all.
  touched.insert(it->second.users.begin(), it->second.users.end());
  std::vector<Address>& addrs = it->second.addresses;
  const bool v4 = rec.type == kTypeA;
  if (rec.cache_flush) {
    // Records of this name and type older than a second are stale.
    std::erase_if(addrs, [&](const Address& a) {
      // The other address family stays, and so do addresses received within the last second.
      // Records of one response share `now`, so several flushing A records do not remove one
      // another.
      return a.address.is_v4() == v4 && now - a.received > kRetry;
    });
  }
  auto same = std::find_if(addrs.begin(), addrs.end(),
                           [&](const Address& a) { return a.address == rec.address; });
  if (rec.ttl == 0) {
    if (same != addrs.end()) addrs.erase(same);
  } else if (same != addrs.end()) {
    // Renewing the time keeps a later cache flush from treating a confirmed address as stale.
    same->received = now;
  } else if (passed_over_for_all(it->second, rec.address)) {
    it->second.passed_over = true;
  } else if (addrs.size() < kMaxAddressesPerHost) {
    addrs.push_back(Address{rec.address, now});
  }
}

std::optional<ResolvedService> ServiceCache::snapshot(const Instance& instance) const {
  if (!instance.srv || !instance.txt) return std::nullopt;
  auto host = hosts_.find(name_key(instance.srv->target));
  if (host == hosts_.end() || host->second.addresses.empty()) return std::nullopt;
  ResolvedService service;
  service.fullname = name_text(instance.name);
  service.port = instance.srv->port;
  for (const Address& a : host->second.addresses) {
    // Filtered again by this instance's port, because the host may keep an address for another
    // instance's sake.
    if (!is_passed_over(a.address, service.port)) service.addresses.push_back(a.address);
  }
  if (service.addresses.empty()) return std::nullopt;
  service.txt = *instance.txt;
  return service;
}

std::vector<DnsQuestion> ServiceCache::due_questions(Clock::time_point now) {
  std::vector<DnsQuestion> out;
  if (!next_browse_ || now >= *next_browse_) {
    out.push_back(DnsQuestion{service_type_, kTypePtr, false});
    // Called on time, this asks at 0 s, 1 s, 3 s and 7 s: the interval is 1 s, then 2 s, then 4 s.
    // It reads next_browse_ to recognise the first call, so it must come before the assignment
    // below.
    browse_interval_ = next_browse_ ? browse_interval_ * 2 : Clock::duration(kRetry);
    next_browse_ = now + browse_interval_;
  }
  for (auto& [key, instance] : instances_) {
    // Both records are asked for even if only one is missing, as they share one `asked` time.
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
