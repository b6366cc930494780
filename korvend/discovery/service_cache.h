// The browser's memory of one browse: which instances of the service type were
// announced, their SRV and TXT records and their hosts' addresses. It turns
// responses into resolved services and says which questions to ask next.
// Not thread-safe: the browser's thread owns it. Everything it keeps is bounded:
// instances by their place (core_places.h), where those without a usable id
// make room for a newcomer by dropping the oldest of them, and those of the
// wanted id whose every address was passed over make room for one that may be
// the Core.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "korvend/discovery/core_places.h"
#include "korvend/discovery/discovered_core.h"
#include "korvend/discovery/dns_message.h"
#include "korvend/discovery/resolved_service.h"

namespace korvend {

inline constexpr std::size_t kMaxAddressesPerHost = 16;
inline constexpr std::size_t kMaxTxtProperties = 64;

// The properties of a TXT record's strings: empty strings and strings with an
// empty or non-UTF-8 key are skipped; at most kMaxTxtProperties are kept.
std::vector<TxtProperty> txt_properties(const std::vector<std::string>& strings);

class ServiceCache {
 public:
  using Clock = std::chrono::steady_clock;

  // `wanted_id`: the TXT "id" that a rediscovery looks for, empty for none;
  // `passed_over`: the socket addresses it no longer tries, which are neither
  // kept nor reported.
  explicit ServiceCache(DnsName service_type, std::string wanted_id = {}, PassedOver passed_over = {});

  // Takes in one response and gives every service whose resolved data is new
  // or differs from what was last given for it. A pointer to a new instance is
  // placed by the TXT that the same response carries for it.
  std::vector<ResolvedService> absorb(const DnsMessage& response, Clock::time_point now);

  // The questions due at `now`: the service type itself (at once, then after
  // 1 s, 2 s, 4 s, ...), SRV and TXT of instances still missing them, A and
  // AAAA of hosts without an address; each at most once a second.
  std::vector<DnsQuestion> due_questions(Clock::time_point now);

 private:
  struct Address {
    asio::ip::address address;
    Clock::time_point received;
  };
  struct Host {
    DnsName name;
    std::vector<Address> addresses;
    std::optional<Clock::time_point> asked;
    std::set<std::string> users;  // keys of the instances whose SRV points here
    bool passed_over = false;     // an address was left out as passed over
  };
  struct Instance {
    DnsName name;
    std::optional<SrvData> srv;
    std::optional<std::vector<TxtProperty>> txt;
    std::optional<Clock::time_point> asked;
    std::optional<ResolvedService> reported;
    CorePlace place = CorePlace::kWithoutId;
    std::uint64_t admitted = 0;  // order of admission
  };
  using Instances = std::map<std::string, Instance>;
  using Touched = std::set<std::string>;
  using TxtByInstance = std::map<std::string, const DnsRecord*>;

  CorePlace place_of(const std::optional<std::vector<TxtProperty>>& txt) const;
  void absorb_pointer(const DnsRecord& rec, const TxtByInstance& txt_here);
  void absorb_record(const DnsRecord& rec, Touched& touched);
  void absorb_address(const DnsRecord& rec, Clock::time_point now, Touched& touched);
  bool make_room(CorePlace place);
  bool is_passed_over(const asio::ip::address& address, std::uint16_t port) const;
  bool passed_over_for_all(const Host& host, const asio::ip::address& address) const;
  bool spent(const Instance& instance) const;
  void take_place(Instances::iterator it, CorePlace place);
  void leave_place(const Instance& instance);
  void set_srv(const std::string& key, Instance& instance, std::optional<SrvData> srv);
  void erase(Instances::iterator it);
  std::optional<ResolvedService> snapshot(const Instance& instance) const;

  DnsName service_type_;
  std::string wanted_id_;
  PassedOver passed_over_;
  Instances instances_;                           // by name_key, bounded by places_
  CorePlaces places_;
  std::map<std::uint64_t, std::string> without_id_;  // admission order to key, oldest first
  std::uint64_t admissions_ = 0;
  std::map<std::string, Host> hosts_;  // by name_key, only SRV targets of instances
  std::optional<Clock::time_point> next_browse_;
  Clock::duration browse_interval_{};
};

}  // namespace korvend
