/*
 * Checks the DNS reader on datagrams built byte by byte, and the writer by reading its output
 * back. The small builders make headers, names and record headers with whatever counts and lengths
 * they are told, so a case can claim more than it holds. A datagram with a structural error is
 * refused whole, while records that are merely too large or of an unknown type are passed over.
 */
#include "korvend/discovery/dns_message.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace korvend {
namespace {

using protocol::Bytes;

DnsRecord record(DnsName name, std::uint16_t type) {
  DnsRecord r;
  r.name = std::move(name);
  r.type = type;
  return r;
}

// Twelve bytes, so the first name starts at offset 12, which is what the pointer bytes C0 12 refer
// to. 0x84 marks an authoritative response. Only the answer count uses both of its bytes; the
// other two counts must stay below 256.
Bytes header(std::uint16_t qd, std::uint16_t an, std::uint16_t ar = 0) {
  return {0, 0, 0x84, 0, 0, static_cast<std::uint8_t>(qd), static_cast<std::uint8_t>(an >> 8),
          static_cast<std::uint8_t>(an), 0, 0, 0, static_cast<std::uint8_t>(ar)};
}

Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// Writes a length byte before each label and a zero at the end: "a" becomes 1, 'a', 0. Limits are
// not enforced, which the case with the overlong name relies on.
Bytes labels(std::initializer_list<std::string> names) {
  Bytes out;
  for (const std::string& n : names) {
    out.push_back(static_cast<std::uint8_t>(n.size()));
    out.insert(out.end(), n.begin(), n.end());
  }
  out.push_back(0);
  return out;
}

// type, class IN, ttl 120, rdlength
Bytes rr(std::uint16_t type, std::uint16_t rdlength) {
  // The length is the caller's claim and is not compared with the data that follows.
  return {static_cast<std::uint8_t>(type >> 8), static_cast<std::uint8_t>(type), 0, 1, 0, 0, 0, 120,
          static_cast<std::uint8_t>(rdlength >> 8), static_cast<std::uint8_t>(rdlength)};
}

// Type PTR and class IN, the four bytes that follow the name in a question.
const Bytes kQuestionTail = {0, 12, 0, 1};

struct Hostile {
  const char* what;
  Bytes datagram;
};

TEST(DnsMessageReader, DropsHostileDatagrams) {
  // Offsets matter in the pointer cases. After the header a pointer takes 12 and 13 and the
  // question tail 14 to 17, so C0 18 points at whatever comes next. With the label "x" first, the
  // second name starts at 19, and its pointer leads back there without end. In the PTR case the
  // owner name fills 12 to 14 and the record header 15 to 24, so the data at 25 points to itself.
  // The long name takes 5 * 64 + 1 = 321 bytes.
  const std::vector<Hostile> cases = {
      {"empty", {}},
      {"short header", Bytes(11, 0)},
      {"pointer to itself", cat({header(1, 0), {0xC0, 12}, kQuestionTail})},
      {"pointer forwards", cat({header(1, 0), {0xC0, 18}, kQuestionTail, labels({"a"})})},
      {"pointer past the end", cat({header(1, 0), {0xFF, 0xFF}, kQuestionTail})},
      {"two pointers in a loop", cat({header(2, 0), {0xC0, 18}, kQuestionTail, {0xC0, 12}, kQuestionTail})},
      {"pointer back to its own label", cat({header(2, 0), labels({"x"}), kQuestionTail,
                                             {1, 'y', 0xC0, 19}, kQuestionTail})},
      {"pointer cut in half", cat({header(1, 0), {0xC0}})},
      {"reserved label type", cat({header(1, 0), {0x40, 'a', 0}, kQuestionTail})},
      {"label past the end", cat({header(1, 0), {10, 'a', 'b'}})},
      {"name over 255 bytes",
       cat({header(1, 0),
            labels({std::string(63, 'a'), std::string(63, 'b'), std::string(63, 'c'),
                    std::string(63, 'd'), std::string(63, 'e')}),
            kQuestionTail})},
      {"question without type", cat({header(1, 0), labels({"a"}), {0, 12}})},
      {"more answers than present", cat({header(0, 2), labels({"a"}), rr(kTypeA, 4), {1, 2, 3, 4}})},
      {"65535 answers claimed", cat({header(0, 0xFFFF), labels({"a"}), rr(kTypeA, 4), {1, 2, 3, 4}})},
      {"record data past the end", cat({header(0, 1), labels({"a"}), rr(kTypeTxt, 200), {3, 'a', '=', 'b'}})},
      {"record header cut", cat({header(0, 1), labels({"a"}), {0, 1, 0}})},
      {"A of five bytes", cat({header(0, 1), labels({"a"}), rr(kTypeA, 5), {1, 2, 3, 4, 5}})},
      {"AAAA of four bytes", cat({header(0, 1), labels({"a"}), rr(kTypeAaaa, 4), {1, 2, 3, 4}})},
      {"TXT string past its record", cat({header(0, 1), labels({"a"}), rr(kTypeTxt, 3), {9, 'a', 'b'}})},
      {"SRV target past its record",
       cat({header(0, 1), labels({"a"}), rr(kTypeSrv, 8), {0, 0, 0, 0, 0x1D, 0x13, 3, 'h', 'o', 's', 0}})},
      {"SRV too short", cat({header(0, 1), labels({"a"}), rr(kTypeSrv, 4), {0, 0, 0, 0}})},
      {"PTR with bytes after its name",
       cat({header(0, 1), labels({"a"}), rr(kTypePtr, 4), {1, 'b', 0, 0xEE}})},
      {"PTR pointing into its own data", cat({header(0, 1), labels({"a"}), rr(kTypePtr, 2), {0xC0, 25}})},
      {"over 9000 bytes", cat({header(0, 0), Bytes(9000, 0)})},
  };
  for (const Hostile& c : cases) {
    // Several cases hold a complete A record before the error; even then no partial message may
    // come back.
    auto msg = read_dns_message(c.datagram);
    EXPECT_FALSE(msg.ok()) << c.what;
  }
}

TEST(DnsMessageReader, FollowsBackwardPointersAndKeepsCase) {
  // Question "_zelk-core._udp.local.", answer PTR owned by a pointer to it
  // whose target is "Core-A" followed by a pointer to the question's name.
  Bytes q = labels({"_zelk-core", "_udp", "local"});
  // The PTR data is 9 bytes: a length byte, the six letters of "Core-A" and a pointer of two. Both
  // pointers lead to the question's name at offset 12.
  Bytes d = cat({header(1, 1), q, kQuestionTail, {0xC0, 12}, rr(kTypePtr, 9),
                 {6, 'C', 'o', 'r', 'e', '-', 'A', 0xC0, 12}});
  auto msg = read_dns_message(d);
  ASSERT_TRUE(msg.ok()) << msg.error();
  ASSERT_EQ(msg->answers.size(), 1u);
  EXPECT_EQ(name_text(msg->answers[0].name), "_zelk-core._udp.local.");
  EXPECT_EQ(name_text(msg->answers[0].ptr), "Core-A._zelk-core._udp.local.");
  // The text keeps the case as sent, but comparing names ignores it.
  EXPECT_TRUE(same_name(msg->answers[0].ptr, name_from_text("core-a._ZELK-core._udp.local.")));
}

TEST(DnsMessageReader, SkipsOversizedTextAndUnknownRecordsButKeepsTheRest) {
  Bytes big(5000, 'x');
  big[0] = 255;  // strings of 255 bytes until the record's end is irrelevant: it is skipped whole
  // The record for "c" is found only if the reader steps over the 5000 bytes and the two bytes of
  // type 99 by their stated lengths.
  Bytes d = cat({header(0, 3), labels({"a"}), rr(kTypeTxt, 5000), big, labels({"b"}), rr(99, 2),
                 {7, 7}, labels({"c"}), rr(kTypeA, 4), {10, 0, 0, 5}});
  auto msg = read_dns_message(d);
  ASSERT_TRUE(msg.ok()) << msg.error();
  ASSERT_EQ(msg->answers.size(), 1u);
  EXPECT_EQ(msg->answers[0].type, kTypeA);
  EXPECT_EQ(msg->answers[0].address.to_string(), "10.0.0.5");
}

TEST(DnsMessage, WrittenRecordsReadBackTheSame) {
  DnsMessage m;
  m.response = true;
  DnsRecord ptr = record(name_from_text("_zelk-core._udp.local."), kTypePtr);
  ptr.ttl = 4500;
  // The first label holds a space and a dot, and must come back as one label rather than two.
  ptr.ptr = {"core a.1", "_zelk-core", "_udp", "local"};
  DnsRecord srv = record(ptr.ptr, kTypeSrv);
  srv.cache_flush = true;
  srv.ttl = 120;
  srv.srv = SrvData{1, 2, 7443, name_from_text("core-a.local.")};
  DnsRecord txt = record(ptr.ptr, kTypeTxt);
  // A string without "=" and an empty one have to survive as strings of their own.
  txt.txt = {"id=ab", "flag", ""};
  DnsRecord a = record(srv.srv.target, kTypeA);
  a.address = asio::ip::make_address("192.168.1.20");
  DnsRecord aaaa = record(srv.srv.target, kTypeAaaa);
  aaaa.address = asio::ip::make_address("fe80::1");
  m.answers = {ptr};
  m.additionals = {srv, txt, a, aaaa};

  auto back = read_dns_message(write_dns_message(m));
  ASSERT_TRUE(back.ok()) << back.error();
  EXPECT_TRUE(back->response);
  ASSERT_EQ(back->answers.size(), 1u);
  ASSERT_EQ(back->additionals.size(), 4u);
  // Compares the labels, not the text, where the dot inside "core a.1" would look like a
  // separator.
  EXPECT_EQ(back->answers[0].ptr, ptr.ptr);
  EXPECT_EQ(back->answers[0].ttl, 4500u);
  const DnsRecord& s = back->additionals[0];
  EXPECT_TRUE(s.cache_flush);
  // On the wire the flush mark is the top bit of the class field, so the reader has to split it
  // off for the class to read as IN again.
  EXPECT_EQ(s.rrclass, kClassIn);
  EXPECT_EQ(s.srv.port, 7443);
  EXPECT_EQ(s.srv.priority, 1);
  EXPECT_EQ(s.srv.weight, 2);
  EXPECT_EQ(name_text(s.srv.target), "core-a.local.");
  EXPECT_EQ(back->additionals[1].txt, txt.txt);
  EXPECT_EQ(back->additionals[2].address, a.address);
  EXPECT_EQ(back->additionals[3].address, aaaa.address);
}

}  // namespace
}  // namespace korvend
