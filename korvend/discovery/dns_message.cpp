/*
 * Translates between the bytes of a DNS datagram and DnsMessage, and offers the name helpers that
 * go with it. Reading runs through one Reader whose position moves from the header over the
 * questions to the three record sections, so the parts have to be read in exactly that order. A
 * failure at any depth is passed straight up and ends the read. Writing appends the same parts in
 * the same order to one buffer, with each name spelled out in full.
 */
#include "korvend/discovery/dns_message.h"

#include <algorithm>
#include <array>

namespace korvend {
namespace {

using protocol::fail;
using protocol::Result;

// The 255 bytes include each label's length byte and the closing zero byte.
constexpr std::size_t kMaxNameWire = 255;
// The top two bits of a length byte mark a pointer, which leaves six bits for the length: at most
// 63.
constexpr std::size_t kMaxLabel = 63;

// Only ASCII letters change, whatever the locale, so the bytes of UTF-8 labels pass through as
// they are.
char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Reads from a datagram; every read checks the bounds first.
struct Reader {
  std::span<const std::uint8_t> data;
  std::size_t pos = 0;

  // Compares with what is left, since adding a large `n` to `pos` could overflow; this relies on
  // `pos` never passing the end. u16 and u32 do not test the bounds themselves, so their callers
  // have to ask here first.
  bool has(std::size_t n) const { return n <= data.size() - pos; }
  std::uint16_t u16() {
    std::uint16_t v = static_cast<std::uint16_t>(data[pos] << 8 | data[pos + 1]);
    pos += 2;
    return v;
  }
  std::uint32_t u32() {
    // The high half is read in a statement of its own, because C++ does not fix which side of | is
    // evaluated first.
    std::uint32_t hi = u16();
    return hi << 16 | u16();
  }
};

// Reads a possibly compressed name whose in-place bytes end before `limit`.
// Each pointer must go strictly below the previous one, so loops cannot occur.
Result<DnsName> read_name(Reader& r, std::size_t limit) {
  DnsName name;
  // Starts at 1 to count the closing zero byte.
  std::size_t wire = 1;
  std::size_t at = r.pos;
  std::size_t floor = r.pos;  // pointers must land below this
  bool jumped = false;
  for (;;) {
    // Until the first jump the name must stay inside its own field. After it the labels belong to
    // another part of the datagram, so the datagram's end becomes the bound.
    if (at >= (jumped ? r.data.size() : limit)) return fail("dns: truncated name");
    std::uint8_t len = r.data[at];
    if (len == 0) {
      if (!jumped) r.pos = at + 1;
      return name;
    }
    if ((len & 0xC0) == 0xC0) {
      if (at + 1 >= (jumped ? r.data.size() : limit)) return fail("dns: truncated name");
      // Six low bits and the next byte form an offset from the start of the datagram: C0 0C gives
      // 12, the first byte after the header.
      std::size_t target = static_cast<std::size_t>(len & 0x3F) << 8 | r.data[at + 1];
      if (target >= floor) return fail("dns: bad name pointer");
      // The caller goes on reading right after the first pointer, however many jumps follow.
      if (!jumped) r.pos = at + 2;
      jumped = true;
      floor = target;
      at = target;
      continue;
    }
    // Top bits 01 and 10 mean neither a plain length nor a pointer.
    if ((len & 0xC0) != 0) return fail("dns: bad label");
    wire += len + 1u;
    if (wire > kMaxNameWire) return fail("dns: name too long");
    std::size_t end = at + 1 + len;
    if (end > (jumped ? r.data.size() : limit)) return fail("dns: truncated name");
    name.emplace_back(reinterpret_cast<const char*>(r.data.data() + at + 1), len);
    at = end;
  }
}

Result<DnsQuestion> read_question(Reader& r) {
  auto name = read_name(r, r.data.size());
  if (!name) return name.failure();
  if (!r.has(4)) return fail("dns: truncated question");
  DnsQuestion q;
  q.name = std::move(*name);
  q.type = r.u16();
  std::uint16_t cls = r.u16();
  q.unicast_response = (cls & 0x8000) != 0;
  return q;
}

// Reads one record; `keep` is cleared for records that are skipped.
Result<DnsRecord> read_record(Reader& r, bool& keep) {
  // A skipped record is still a success: the reader moves past it and read_records drops it. A
  // failure, in contrast, costs the whole datagram.
  keep = true;
  auto name = read_name(r, r.data.size());
  if (!name) return name.failure();
  if (!r.has(10)) return fail("dns: truncated record");
  DnsRecord rec;
  rec.name = std::move(*name);
  rec.type = r.u16();
  std::uint16_t cls = r.u16();
  rec.rrclass = cls & 0x7FFF;
  rec.cache_flush = (cls & 0x8000) != 0;
  rec.ttl = r.u32();
  std::uint16_t rdlength = r.u16();
  if (!r.has(rdlength)) return fail("dns: truncated record");
  const std::size_t start = r.pos;
  const std::size_t end = r.pos + rdlength;
  const std::uint8_t* p = r.data.data() + start;

  switch (rec.type) {
    case kTypeA: {
      if (rdlength != 4) return fail("dns: bad address record");
      std::array<unsigned char, 4> b{};
      std::copy(p, p + 4, b.begin());
      rec.address = asio::ip::address_v4(b);
      break;
    }
    case kTypeAaaa: {
      if (rdlength != 16) return fail("dns: bad address record");
      std::array<unsigned char, 16> b{};
      std::copy(p, p + 16, b.begin());
      rec.address = asio::ip::address_v6(b);
      break;
    }
    case kTypePtr: {
      auto target = read_name(r, end);
      if (!target) return target.failure();
      // The name has to fill the data exactly, or the record's length and its content disagree.
      if (r.pos != end) return fail("dns: bad pointer record");
      rec.ptr = std::move(*target);
      break;
    }
    case kTypeSrv: {
      // Six bytes of numbers and at least one byte of name; this check also covers the three u16
      // reads below.
      if (rdlength < 7) return fail("dns: bad service record");
      rec.srv.priority = r.u16();
      rec.srv.weight = r.u16();
      rec.srv.port = r.u16();
      auto target = read_name(r, end);
      if (!target) return target.failure();
      if (r.pos != end) return fail("dns: bad service record");
      rec.srv.target = std::move(*target);
      break;
    }
    case kTypeTxt: {
      if (rdlength > kMaxTxtRecord) {
        keep = false;
        break;
      }
      std::size_t at = 0;
      while (at < rdlength) {
        std::size_t len = p[at];
        // `at` is below rdlength here, so the subtraction cannot wrap. With four bytes of data, a
        // first length of 3 just fits (4 - 0 - 1 = 3) and a length of 4 fails.
        if (len > rdlength - at - 1) return fail("dns: bad text record");
        rec.txt.emplace_back(reinterpret_cast<const char*>(p + at + 1), len);
        at += 1 + len;
      }
      break;
    }
    default:
      keep = false;
      break;
  }
  // Addresses and text were read through `p` and skipped data not at all, so this is what moves
  // the reader on to the next record.
  r.pos = end;
  return rec;
}

// The count is only the sender's claim, so nothing is reserved for it: the list grows with records
// really read, and too high a count ends in a truncation failure.
Result<std::vector<DnsRecord>> read_records(Reader& r, std::uint16_t count) {
  std::vector<DnsRecord> out;
  for (std::uint16_t i = 0; i < count; ++i) {
    bool keep = true;
    auto rec = read_record(r, keep);
    if (!rec) return rec.failure();
    if (keep) out.push_back(std::move(*rec));
  }
  return out;
}

// High byte first, as DNS numbers travel: 5353 (0x1514) becomes 15 14.
void put16(protocol::Bytes& out, std::uint16_t v) {
  out.push_back(static_cast<std::uint8_t>(v >> 8));
  out.push_back(static_cast<std::uint8_t>(v));
}

void put32(protocol::Bytes& out, std::uint32_t v) {
  put16(out, static_cast<std::uint16_t>(v >> 16));
  put16(out, static_cast<std::uint16_t>(v));
}

// A label over 63 bytes is cut, since its length byte would otherwise be taken for a pointer or a
// bad label. name_wire_size makes the same cut, so the two agree.
void put_name(protocol::Bytes& out, const DnsName& name) {
  for (const std::string& label : name) {
    std::size_t len = std::min(label.size(), kMaxLabel);
    out.push_back(static_cast<std::uint8_t>(len));
    out.insert(out.end(), label.begin(), label.begin() + static_cast<std::ptrdiff_t>(len));
  }
  out.push_back(0);
}

void put_record(protocol::Bytes& out, const DnsRecord& rec) {
  put_name(out, rec.name);
  put16(out, rec.type);
  put16(out, static_cast<std::uint16_t>(rec.rrclass | (rec.cache_flush ? 0x8000 : 0)));
  put32(out, rec.ttl);
  // The data is built apart because its length goes out before it and is known only once the names
  // and strings are written.
  protocol::Bytes rdata;
  switch (rec.type) {
    case kTypeA:
    case kTypeAaaa:
      if (rec.address.is_v4()) {
        auto b = rec.address.to_v4().to_bytes();
        rdata.assign(b.begin(), b.end());
      } else {
        auto b = rec.address.to_v6().to_bytes();
        rdata.assign(b.begin(), b.end());
      }
      break;
    case kTypePtr:
      put_name(rdata, rec.ptr);
      break;
    case kTypeSrv:
      put16(rdata, rec.srv.priority);
      put16(rdata, rec.srv.weight);
      put16(rdata, rec.srv.port);
      put_name(rdata, rec.srv.target);
      break;
    case kTypeTxt:
      for (const std::string& s : rec.txt) {
        std::size_t len = std::min<std::size_t>(s.size(), 255);
        rdata.push_back(static_cast<std::uint8_t>(len));
        rdata.insert(rdata.end(), s.begin(), s.begin() + static_cast<std::ptrdiff_t>(len));
      }
      break;
    default:
      break;
  }
  put16(out, static_cast<std::uint16_t>(rdata.size()));
  out.insert(out.end(), rdata.begin(), rdata.end());
}

}  // namespace

std::string name_text(const DnsName& name) {
  std::string out;
  for (const std::string& label : name) {
    out += label;
    out += '.';
  }
  // The root name has no labels and is written as a single dot.
  if (out.empty()) out.push_back('.');
  return out;
}

DnsName name_from_text(std::string_view text) {
  DnsName name;
  while (!text.empty()) {
    std::size_t dot = text.find('.');
    std::string_view label = text.substr(0, dot);
    // Empty pieces are dropped, so a final dot adds no label: "_udp.local." gives "_udp" and
    // "local". A dot always splits here, so a label that contains one does not survive a trip
    // through name_text and back.
    if (!label.empty()) name.emplace_back(label);
    if (dot == std::string_view::npos) break;
    text.remove_prefix(dot + 1);
  }
  return name;
}

bool same_name(const DnsName& a, const DnsName& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i].size() != b[i].size()) return false;
    for (std::size_t j = 0; j < a[i].size(); ++j) {
      if (lower(a[i][j]) != lower(b[i][j])) return false;
    }
  }
  return true;
}

// Names that same_name holds equal get the same key: "Ab.Local" becomes byte 2, "ab", byte 5,
// "local".
std::string name_key(const DnsName& name) {
  std::string key;
  for (const std::string& label : name) {
    // Length-prefixed so that a dot inside a label cannot make two names equal.
    key += static_cast<char>(label.size());
    for (char c : label) key += lower(c);
  }
  return key;
}

std::size_t name_wire_size(const DnsName& name) {
  std::size_t size = 1;
  for (const std::string& label : name) size += 1 + std::min(label.size(), kMaxLabel);
  return size;
}

Result<DnsMessage> read_dns_message(std::span<const std::uint8_t> datagram) {
  if (datagram.size() > kMaxDnsMessage) return fail("dns: message too long");
  Reader r{datagram};
  if (!r.has(12)) return fail("dns: truncated header");
  DnsMessage msg;
  msg.id = r.u16();
  std::uint16_t flags = r.u16();
  msg.response = (flags & 0x8000) != 0;
  msg.opcode = static_cast<std::uint8_t>((flags >> 11) & 0x0F);
  msg.rcode = static_cast<std::uint8_t>(flags & 0x0F);
  // The four counts lie in this order in the header, and the declarators of one declaration are
  // evaluated from left to right.
  std::uint16_t qd = r.u16(), an = r.u16(), ns = r.u16(), ar = r.u16();
  for (std::uint16_t i = 0; i < qd; ++i) {
    auto q = read_question(r);
    if (!q) return q.failure();
    msg.questions.push_back(std::move(*q));
  }
  // Each section starts where the one before ended, so all three are read even if a caller needs
  // only one. Bytes after the last record are ignored.
  auto answers = read_records(r, an);
  if (!answers) return answers.failure();
  auto authorities = read_records(r, ns);
  if (!authorities) return authorities.failure();
  auto additionals = read_records(r, ar);
  if (!additionals) return additionals.failure();
  msg.answers = std::move(*answers);
  msg.authorities = std::move(*authorities);
  msg.additionals = std::move(*additionals);
  return msg;
}

protocol::Bytes write_dns_message(const DnsMessage& message) {
  protocol::Bytes out;
  put16(out, message.id);
  std::uint16_t flags = message.response ? 0x8400 : 0;  // response + authoritative
  // The opcode takes bits 11 to 14 and the rcode the lowest four: a response with rcode 3 gives
  // 0x8403.
  flags |= static_cast<std::uint16_t>((message.opcode & 0x0F) << 11 | (message.rcode & 0x0F));
  put16(out, flags);
  put16(out, static_cast<std::uint16_t>(message.questions.size()));
  put16(out, static_cast<std::uint16_t>(message.answers.size()));
  put16(out, static_cast<std::uint16_t>(message.authorities.size()));
  put16(out, static_cast<std::uint16_t>(message.additionals.size()));
  for (const DnsQuestion& q : message.questions) {
    put_name(out, q.name);
    put16(out, q.type);
    put16(out, static_cast<std::uint16_t>(kClassIn | (q.unicast_response ? 0x8000 : 0)));
  }
  for (const auto* section : {&message.answers, &message.authorities, &message.additionals}) {
    for (const DnsRecord& rec : *section) put_record(out, rec);
  }
  return out;
}

}  // namespace korvend
