// The browser's memory of one browse: which instances of the service type were
// announced, their SRV and TXT records and their hosts' addresses. It turns
// responses into resolved services and says which questions to ask next.
// Not thread-safe: the browser's thread owns it. Everything it keeps is bounded.
#pragma once

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "korvend/discovery/dns_message.h"
#include "korvend/discovery/resolved_service.h"

namespace korvend {

inline constexpr std::size_t kMaxInstances = 64;
inline constexpr std::size_t kMaxAddressesPerHost = 16;
inline constexpr std::size_t kMaxTxtProperties = 64;

// The properties of a TXT record's strings: empty strings and strings with an
// empty or non-UTF-8 key are skipped; at most kMaxTxtProperties are kept.
std::vector<TxtProperty> txt_properties(const std::vector<std::string>& strings);

class ServiceCache {
 public:
  using Clock = std::chrono::steady_clock;

  explicit ServiceCache(DnsName service_type);

  // Takes in one response and gives every service whose resolved data is new
  // or differs from what was last given for it.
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
  };
  struct Instance {
    DnsName name;
    std::optional<SrvData> srv;
    std::optional<std::vector<TxtProperty>> txt;
    std::optional<Clock::time_point> asked;
    std::optional<ResolvedService> reported;
  };

  void absorb_record(const DnsRecord& rec);
  void absorb_address(const DnsRecord& rec, Clock::time_point now);
  void drop_unused_hosts();
  std::optional<ResolvedService> snapshot(const Instance& instance) const;

  DnsName service_type_;
  std::map<std::string, Instance> instances_;  // by name_key, at most kMaxInstances
  std::map<std::string, Host> hosts_;          // by name_key, only SRV targets of instances
  std::optional<Clock::time_point> next_browse_;
  Clock::duration browse_interval_{};
};

}  // namespace korvend
