/*
 * Builds JSON text by appending to one string, with need_comma_ as the only state between calls:
 * values and closing brackets set it, and the next piece turns it into a comma. The caller has to
 * keep the order, a key before each member value and an end for each begin, since the writer does
 * not check it. value() walks a Json tree through the same calls, so both kinds of output share
 * the comma and escaping rules.
 */
#include "protocol/json/json_writer.h"

#include <charconv>
#include <cmath>

#include "protocol/bytes.h"

namespace protocol {

// Clearing the flag lets a key be followed by its value, and an opening bracket by its first
// element, without a comma. A finished value sets it again, which gives {"a":1,"b":2}.
void JsonWriter::before_value() {
  if (need_comma_) out_.push_back(',');
  need_comma_ = false;
}

JsonWriter& JsonWriter::begin_object() {
  before_value();
  out_.push_back('{');
  return *this;
}

JsonWriter& JsonWriter::end_object() {
  out_.push_back('}');
  // To its parent a closed container is one finished value, even when it is empty.
  need_comma_ = true;
  return *this;
}

JsonWriter& JsonWriter::begin_array() {
  before_value();
  out_.push_back('[');
  return *this;
}

JsonWriter& JsonWriter::end_array() {
  out_.push_back(']');
  need_comma_ = true;
  return *this;
}

JsonWriter& JsonWriter::key(std::string_view name) {
  before_value();
  append_json_string(out_, name);
  out_.push_back(':');
  return *this;
}

JsonWriter& JsonWriter::string(std::string_view text) {
  before_value();
  append_json_string(out_, text);
  need_comma_ = true;
  return *this;
}

JsonWriter& JsonWriter::optional_string(const std::optional<std::string>& text) {
  return text ? string(*text) : null();
}

JsonWriter& JsonWriter::u64(std::uint64_t n) {
  before_value();
  // The largest uint64_t has 20 digits, so the buffer always suffices and the error code is not
  // needed.
  char buf[24];
  auto end = std::to_chars(buf, buf + sizeof buf, n).ptr;
  out_.append(buf, end);
  need_comma_ = true;
  return *this;
}

JsonWriter& JsonWriter::boolean(bool b) {
  before_value();
  out_ += b ? "true" : "false";
  need_comma_ = true;
  return *this;
}

JsonWriter& JsonWriter::null() {
  before_value();
  out_ += "null";
  need_comma_ = true;
  return *this;
}

JsonWriter& JsonWriter::hex(std::span<const std::uint8_t> bytes) {
  before_value();
  out_.push_back('"');
  // The text is added without escaping, so it must consist of characters that need none.
  out_ += to_hex(bytes);
  out_.push_back('"');
  need_comma_ = true;
  return *this;
}

// The text goes in unchanged and counts as one value, so it has to be a complete JSON value
// already.
JsonWriter& JsonWriter::raw(std::string_view json) {
  before_value();
  out_ += json;
  need_comma_ = true;
  return *this;
}

JsonWriter& JsonWriter::value(const Json& value) {
  struct Visitor {
    JsonWriter& w;
    void operator()(std::nullptr_t) { w.null(); }
    void operator()(bool b) { w.boolean(b); }
    void operator()(std::uint64_t n) { w.u64(n); }
    void operator()(std::int64_t n) { w.raw(std::to_string(n)); }
    // JSON has no form for infinities or NaN, so they are written as null.
    void operator()(double d) { std::isfinite(d) ? w.raw(json_double_text(d)) : w.null(); }
    // The stored digits go out as they were read, so no precision is lost.
    void operator()(const JsonLargeInteger& n) { w.raw(n.text); }
    void operator()(const std::string& s) { w.string(s); }
    void operator()(const JsonArray& items) {
      w.begin_array();
      for (const Json& item : items) w.value(item);
      w.end_array();
    }
    void operator()(const JsonObject& members) {
      w.begin_object();
      // Carried values were put in order when read: write them without an index list.
      bool ascending = true;
      for (std::size_t i = 1; i < members.size() && ascending; ++i)
        ascending = members[i - 1].name < members[i].name;
      if (ascending) {
        for (const JsonMember& member : members) w.key(member.name).value(member.value);
      } else {
        // Unordered or repeated names are put right while writing, without changing the tree:
        // members b:1, a:2, a:3 come out as {"a":3,"b":1}.
        for (std::size_t i : sorted_member_order(members)) w.key(members[i].name).value(members[i].value);
      }
      w.end_object();
    }
  };
  std::visit(Visitor{*this}, value.value);
  return *this;
}

void append_json_string(std::string& out, std::string_view text) {
  out.push_back('"');
  std::size_t plain_from = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    // Bytes that need no escape, those from 0x80 up included, stay in the pending run that starts
    // at plain_from; it is copied when an escape or the end is reached.
    if (c >= 0x20 && c != '"' && c != '\\') continue;
    out.append(text.data() + plain_from, i - plain_from);
    plain_from = i + 1;
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\f': out += "\\f"; break;
      case '\r': out += "\\r"; break;
      default:
        out += "\\u00";
        out.push_back(kHexDigits[c >> 4]);
        out.push_back(kHexDigits[c & 0x0f]);
    }
  }
  out.append(text.data() + plain_from, text.size() - plain_from);
  out.push_back('"');
}

std::string json_double_text(double d) {
  // Zero is answered first because it has no leading nonzero digit for the layout below; its sign
  // is kept.
  if (d == 0) return std::signbit(d) ? "-0.0" : "0.0";
  // Shortest round-trip digits, then laid out by the decimal exponent.
  char buf[64];
  auto end = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::scientific).ptr;
  std::string_view sci(buf, end - buf);
  std::string out;
  if (sci.front() == '-') {
    out.push_back('-');
    sci.remove_prefix(1);
  }
  std::size_t e_at = sci.find('e');
  std::string digits;
  for (char c : sci.substr(0, e_at)) {
    if (c != '.') digits.push_back(c);
  }
  int exponent = 0;
  // from_chars accepts a minus sign but no plus sign, so a plus is stepped over.
  std::from_chars(sci.data() + e_at + 1 + (sci[e_at + 1] == '+' ? 1 : 0), sci.data() + sci.size(),
                  exponent);
  const int length = static_cast<int>(digits.size());
  // kk is the place of the decimal point counted from the first digit. For 1500 the digits are 15
  // and the exponent 3, so kk = 4 and k = 2, giving 1500.0. For 12.5 the digits are 125, kk = 2
  // and k = -1, so the point falls inside them.
  const int kk = exponent + 1;  // 10^(kk-1) <= |d| < 10^kk
  const int k = kk - length;    // |d| = digits * 10^k
  if (k >= 0 && kk <= 16) {
    out += digits;
    out.append(k, '0');
    out += ".0";
  } else if (kk > 0 && kk <= 16) {
    out += digits.substr(0, kk);
    out.push_back('.');
    out += digits.substr(kk);
  } else if (kk > -5 && kk <= 0) {
    out += "0.";
    out.append(-kk, '0');
    out += digits;
  } else {
    // All other sizes use an exponent without a plus sign, and a single digit gets no point: 1e16
    // has kk = 17 and is written 1e16, while 0.0000015 becomes 1.5e-6.
    out.push_back(digits[0]);
    if (length > 1) {
      out.push_back('.');
      out += digits.substr(1);
    }
    out.push_back('e');
    out += std::to_string(kk - 1);
  }
  return out;
}

void write_json(JsonWriter& w, const Json& value) { w.value(value); }

}  // namespace protocol
