// DNS messages as multicast DNS uses them: a reader that turns one datagram into
// questions and records, and a writer for queries and answers. Pure functions on
// byte buffers; any thread. The reader rejects the whole datagram on any fault.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <asio/ip/address.hpp>

#include "protocol/bytes.h"
#include "protocol/result.h"

namespace korvend {

// Largest datagram multicast DNS allows; anything longer is not read.
inline constexpr std::size_t kMaxDnsMessage = 9000;
// TXT records longer than this are skipped (the rest of the datagram is kept).
inline constexpr std::size_t kMaxTxtRecord = 4096;

enum DnsType : std::uint16_t {
  kTypeA = 1,
  kTypePtr = 12,
  kTypeTxt = 16,
  kTypeAaaa = 28,
  kTypeSrv = 33,
  kTypeAny = 255,
};
inline constexpr std::uint16_t kClassIn = 1;

// A domain name as its labels, without the empty root label. Labels are raw
// bytes: an instance label may hold dots, spaces or UTF-8.
using DnsName = std::vector<std::string>;

// The labels joined by "." with a final "." (no escaping of dots inside labels).
std::string name_text(const DnsName& name);
// Splits a dotted name such as "_zelk-core._udp.local." into labels.
DnsName name_from_text(std::string_view text);
// DNS names compare without regard to ASCII letter case.
bool same_name(const DnsName& a, const DnsName& b);
// The name in lower case, as a map key.
std::string name_key(const DnsName& name);

struct DnsQuestion {
  DnsName name;
  std::uint16_t type = 0;
  bool unicast_response = false;  // the top bit of the class
};

struct SrvData {
  std::uint16_t priority = 0;
  std::uint16_t weight = 0;
  std::uint16_t port = 0;
  DnsName target;
};

// One resource record. Only the field that belongs to `type` is filled.
struct DnsRecord {
  DnsName name;
  std::uint16_t type = 0;
  std::uint16_t rrclass = kClassIn;  // without the cache-flush bit
  bool cache_flush = false;
  std::uint32_t ttl = 0;

  DnsName ptr;                    // PTR
  SrvData srv;                    // SRV
  std::vector<std::string> txt;   // TXT: the character strings, raw bytes
  asio::ip::address address;      // A, AAAA
};

struct DnsMessage {
  std::uint16_t id = 0;
  bool response = false;
  std::uint8_t opcode = 0;
  std::uint8_t rcode = 0;
  std::vector<DnsQuestion> questions;
  std::vector<DnsRecord> answers;
  std::vector<DnsRecord> authorities;
  std::vector<DnsRecord> additionals;
};

// Reads one datagram. Compressed names must point backwards inside the datagram;
// records of other types are skipped, as are TXT records over kMaxTxtRecord.
protocol::Result<DnsMessage> read_dns_message(std::span<const std::uint8_t> datagram);

// Writes a message without name compression. Records of types it does not know
// are written with empty data.
protocol::Bytes write_dns_message(const DnsMessage& message);

// Bytes a name takes on the wire without compression.
std::size_t name_wire_size(const DnsName& name);

}  // namespace korvend
