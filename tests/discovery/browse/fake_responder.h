// A multicast DNS responder for tests that answers like a Core: PTR questions
// for the Core service type, SRV, TXT, A and AAAA. Lives on loopback inside the
// test's private network namespace; its thread answers queries while the test
// thread changes the Cores or sends datagrams of its own.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "korvend/discovery/dns_message.h"
#include "korvend/mutex.h"
#include "protocol/result.h"

namespace korvend::testing {

struct AdvertisedCore {
  std::string label;     // instance label, may hold dots: "core-a" is "core-a._zelk-core._udp.local."
  std::string host;      // e.g. "core-a.local."
  std::uint16_t port = 7443;
  std::vector<std::string> addresses;
  std::vector<std::string> txt;
  bool in_additionals = true;     // PTR answers carry SRV, TXT and addresses along
  bool answers_addresses = true;  // false: announced, but never resolvable
};

class FakeResponder {
 public:
  static protocol::Result<std::unique_ptr<FakeResponder>> start(std::vector<AdvertisedCore> cores);
  ~FakeResponder();

  void set_cores(std::vector<AdvertisedCore> cores);
  // An unsolicited response with every record of every Core.
  void announce();
  // The PTR of one instance label with TTL 0.
  void goodbye(const std::string& label);
  // Any datagram, sent to the group from port 5353.
  void send_raw(const protocol::Bytes& datagram);
  // How many questions for `name` ("core-b.local.") of `type` have been answered so far.
  std::size_t answered(std::string_view name, std::uint16_t type);
  // How many queries it has answered so far.
  std::size_t answers_sent() const { return answers_sent_; }
  // While false, queries go unanswered; announce() still sends.
  void set_answering(bool answering) { answering_ = answering; }

 private:
  explicit FakeResponder(int socket);
  void run();
  DnsMessage answer(const DnsMessage& query);

  int socket_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> answering_{true};
  std::atomic<std::size_t> answers_sent_{0};
  Mutex mutex_;
  std::vector<AdvertisedCore> cores_ GUARDED_BY(mutex_);
  std::vector<DnsQuestion> answered_ GUARDED_BY(mutex_);
  std::thread thread_;
};

// `count` Cores "fake-0", "fake-1", ... that answer a browse with their pointers
// alone, so that they must be asked for the rest; with made-up ids or with none.
std::vector<AdvertisedCore> crowd(std::size_t count, bool with_ids);

// Waits up to ten seconds for `responder` to answer a query; false if it did not.
bool wait_for_answer(const FakeResponder& responder);

}  // namespace korvend::testing
