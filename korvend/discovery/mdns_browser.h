// A small multicast DNS browser: one IPv4 socket on port 5353, joined to
// 224.0.0.251 on every interface that takes multicast, and one thread for the
// length of a browse that asks, listens and hands resolved services over an
// EventChannel. Create, browse and shut down from one thread; the channel may be
// read from any other. Malformed datagrams and senders off the local link are
// ignored.
#pragma once

#include <atomic>
#include <memory>
#include <string_view>
#include <thread>
#include <vector>

#include "korvend/discovery/discovered_core.h"
#include "korvend/discovery/dns_message.h"
#include "korvend/discovery/event_channel.h"
#include "korvend/discovery/local_link.h"
#include "korvend/discovery/resolved_service.h"
#include "protocol/result.h"

namespace korvend {

using ServiceChannel = EventChannel<ResolvedService>;

class MdnsBrowser {
 public:
  static protocol::Result<std::unique_ptr<MdnsBrowser>> create();
  ~MdnsBrowser();
  MdnsBrowser(const MdnsBrowser&) = delete;
  MdnsBrowser& operator=(const MdnsBrowser&) = delete;

  // Starts the one browse of this browser, for a type such as "_zelk-core._udp.local.";
  // `wanted_id` and `passed_over` as for ServiceCache. The browse thread waits while
  // the channel is full.
  protocol::Result<std::shared_ptr<ServiceChannel>> browse(std::string_view service_type,
                                                           std::string wanted_id = {},
                                                           PassedOver passed_over = {});

  // Stops the browse thread, closes the channel and the socket. Safe to repeat.
  protocol::Status shutdown();

 private:
  MdnsBrowser(int socket, int wake, std::vector<int> interfaces, std::vector<LocalNet> nets);
  void run(DnsName service_type, std::string wanted_id, PassedOver passed_over,
           std::shared_ptr<ServiceChannel> channel);
  void send_questions(const std::vector<DnsQuestion>& questions);
  void send_datagram(const protocol::Bytes& datagram);

  int socket_;                   // read and written only by the browse thread once it runs
  int wake_;                     // eventfd that ends the browse thread's wait
  std::vector<int> interfaces_;  // indexes of the interfaces joined to the group
  std::vector<LocalNet> nets_;   // where answers may come from
  std::atomic<bool> stop_{false};
  std::thread thread_;
  std::shared_ptr<ServiceChannel> channel_;
};

}  // namespace korvend
