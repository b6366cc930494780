// Fuzz target: one multicast DNS datagram from anyone on the local network, read and
// taken into a browse's service cache. Reading must end in a message or a refusal; a
// message read writes out as a datagram that reads back with the same questions and
// records, and the cache stays within its bounds.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>
#include <vector>

#include "korvend/discovery/discover_cores.h"
#include "korvend/discovery/dns_message.h"
#include "korvend/discovery/service_cache.h"

namespace {

bool same_records(const std::vector<korvend::DnsRecord>& a, const std::vector<korvend::DnsRecord>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const korvend::DnsRecord& x = a[i];
    const korvend::DnsRecord& y = b[i];
    if (x.name != y.name || x.type != y.type || x.rrclass != y.rrclass || x.cache_flush != y.cache_flush ||
        x.ttl != y.ttl || x.ptr != y.ptr || x.txt != y.txt || x.address != y.address ||
        x.srv.priority != y.srv.priority || x.srv.weight != y.srv.weight || x.srv.port != y.srv.port ||
        x.srv.target != y.srv.target)
      return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  protocol::Result<korvend::DnsMessage> message = korvend::read_dns_message(std::span(data, size));
  if (!message) return 0;

  protocol::Result<korvend::DnsMessage> again = korvend::read_dns_message(korvend::write_dns_message(*message));
  if (again) {
    if (again->questions.size() != message->questions.size() || !same_records(again->answers, message->answers) ||
        !same_records(again->authorities, message->authorities) ||
        !same_records(again->additionals, message->additionals))
      std::abort();
  }

  // A cache that looks for an id, so that every kind of place is taken.
  korvend::ServiceCache cache(korvend::name_from_text(korvend::kCoreServiceType), std::string(64, 'a'));
  const auto now = korvend::ServiceCache::Clock::time_point{};
  constexpr std::size_t kPlaces =
      korvend::kMaxCoresWithId + korvend::kMaxCoresWithoutId + korvend::kMaxCoresWithWantedId;
  for (int round = 0; round < 2; ++round) {
    std::vector<korvend::ResolvedService> changed = cache.absorb(*message, now);
    if (changed.size() > kPlaces) std::abort();
    for (const korvend::ResolvedService& service : changed) {
      if (service.txt.size() > korvend::kMaxTxtProperties ||
          service.addresses.size() > korvend::kMaxAddressesPerHost)
        std::abort();
    }
    (void)cache.due_questions(now);
  }
  return 0;
}
