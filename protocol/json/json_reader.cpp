/*
 * A recursive descent parser that moves one position, at_, through the text. value() picks a
 * reader from the next byte, and the container readers call value() again one level deeper. A
 * failure is returned at once through all levels, with line and column computed from at_ at the
 * moment it was found. Items and members of open containers gather on two stacks shared by all
 * levels, each container owning the part above its base.
 */
#include "protocol/json/json_reader.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <limits>

#include "protocol/bytes.h"
#include "protocol/utf8.h"

namespace protocol {
namespace {

// Bytes that a string holds as they are: printable ASCII but the quotation mark and the
// reverse solidus.
constexpr auto kPlainByte = [] {
  std::array<bool, 256> plain{};
  for (int b = 0x20; b < 0x80; ++b) plain[b] = b != '"' && b != '\\';
  return plain;
}();

}  // namespace

Result<Json> parse_json(std::string_view text) {
  JsonParser parser(text);
  Result<Json> value = parser.value(1);
  if (!value) return value;
  // peek() passes over trailing white space and gives -1 at the end, so any other result means
  // that something follows the value.
  if (parser.peek() >= 0) return parser.error_at_next("trailing characters");
  return value;
}

Failure JsonParser::positioned(std::string_view text, std::size_t index) const {
  std::size_t line = 1;
  std::size_t line_start = 0;
  for (std::size_t i = 0; i < index; ++i) {
    if (text_[i] == '\n') {
      ++line;
      line_start = i + 1;
    }
  }
  return fail(std::string(text) + " at line " + std::to_string(line) + " column " +
              std::to_string(index - line_start));
}

Failure JsonParser::error_at_next(std::string_view text) const {
  // Adding one counts the byte that was found into the column; at the end of the text the limit
  // keeps positioned() from reading past it.
  return positioned(text, std::min(text_.size(), at_ + 1));
}

Failure JsonParser::error_here(std::string_view text) const { return positioned(text, at_); }

Status JsonParser::literal(std::string_view rest) {
  for (char expected : rest) {
    if (at_ >= text_.size()) return error_here("EOF while parsing a value");
    // The byte is consumed before it is compared, so the column includes the wrong one: nul! fails
    // at column 4.
    char c = text_[at_++];
    if (c != expected) return error_here("expected ident");
  }
  return ok_status();
}

Status JsonParser::colon() {
  int c = peek();
  if (c == ':') {
    skip();
    return ok_status();
  }
  if (c < 0) return error_at_next("EOF while parsing an object");
  return error_at_next("expected `:`");
}

Result<Json> JsonParser::value(int depth) {
  int c = peek();
  switch (c) {
    case -1:
      return error_at_next("EOF while parsing a value");
    case 'n':
      skip();
      // The first letter is already consumed, so only the rest of the word is checked.
      if (Status s = literal("ull"); !s) return s.failure();
      return Json(nullptr);
    case 't':
      skip();
      if (Status s = literal("rue"); !s) return s.failure();
      return Json(true);
    case 'f':
      skip();
      if (Status s = literal("alse"); !s) return s.failure();
      return Json(false);
    case '"': {
      Result<std::string> s = string_token();
      if (!s) return s.failure();
      return Json(std::move(s).value());
    }
    case '[':
      return container_array(depth);
    case '{':
      return container_object(depth);
    default:
      if (c == '-' || (c >= '0' && c <= '9')) return number();
      return error_at_next("expected value");
  }
}

Result<Json> JsonParser::container_array(int depth) {
  // Checked before the bracket is consumed, so the position names the bracket that is too deep.
  // The limit also bounds the recursion of value().
  if (depth >= kMaxDepth) return error_at_next("recursion limit exceeded");
  skip();  // '['
  int c = peek();
  if (c == ']') {
    skip();
    return Json(JsonArray());
  }
  // Items gather on a stack shared by all levels and move into a vector of exact size.
  const std::size_t base = item_stack_.size();
  while (true) {
    // Nested arrays push above base and shrink the stack back before they return, so everything
    // from base up belongs to this array. In [1,[2,3]] the inner array has base 1, takes 2 and 3,
    // and leaves the 1 for the outer one.
    Result<Json> item = value(depth + 1);
    if (!item) return item;
    item_stack_.push_back(std::move(item).value());
    c = peek();
    if (c == ']') {
      skip();
      // An inner array that is the first item of its parent has base 0 too. The parent has pushed
      // nothing by then, so giving the whole stack away loses nothing.
      if (base == 0) {
        // The outermost open array: hand over the stack itself rather than a copy, so a
        // long list is never held twice.
        JsonArray items = std::move(item_stack_);
        // A moved-from vector has no promised content, so a new empty one makes sure that later
        // arrays start from a known state.
        item_stack_ = JsonArray();
        return Json(std::move(items));
      }
      JsonArray items(std::make_move_iterator(item_stack_.begin() + base),
                      std::make_move_iterator(item_stack_.end()));
      // Removes the emptied slots, so that the enclosing array finds only its own items.
      item_stack_.resize(base);
      return Json(std::move(items));
    }
    if (c < 0) return error_at_next("EOF while parsing a list");
    if (c != ',') return error_at_next("expected `,` or `]`");
    skip();
    // Without this test [1,] would reach value(), which reports the bracket as an expected value
    // instead.
    if (peek() == ']') return error_at_next("trailing comma");
  }
}

Result<Json> JsonParser::container_object(int depth) {
  if (depth >= kMaxDepth) return error_at_next("recursion limit exceeded");
  skip();  // '{'
  int c = peek();
  if (c == '}') {
    skip();
    return Json(JsonObject());
  }
  // Members gather on the shared stack too and are always copied out at their exact number:
  // the stack keeps its capacity for the next object (every record of a long list is an
  // object at the bottom of this stack).
  const std::size_t base = member_stack_.size();
  while (true) {
    // c is the byte peeked before the loop or after the last comma. The end of the text after a
    // comma is caught at the bottom, so this test fires only for an object that ends right after
    // its opening brace.
    if (c < 0) return error_at_next("EOF while parsing an object");
    if (c != '"') return error_at_next("key must be a string");
    Result<std::string> name = string_token();
    if (!name) return name.failure();
    if (Status s = colon(); !s) return s.failure();
    Result<Json> member = value(depth + 1);
    if (!member) return member;
    // Repeated names are not looked for here; each member is kept in text order.
    member_stack_.push_back(JsonMember{std::move(name).value(), std::move(member).value()});
    c = peek();
    if (c == '}') {
      skip();
      JsonObject members(std::make_move_iterator(member_stack_.begin() + base),
                         std::make_move_iterator(member_stack_.end()));
      // Only the size shrinks back to base, which hands the enclosing object its own members
      // again.
      member_stack_.resize(base);
      return Json(std::move(members));
    }
    if (c < 0) return error_at_next("EOF while parsing an object");
    if (c != ',') return error_at_next("expected `,` or `}`");
    skip();
    c = peek();
    if (c == '}') return error_at_next("trailing comma");
    if (c < 0) return error_at_next("EOF while parsing a value");
  }
}

Result<std::string> JsonParser::string_token() {
  std::string out;
  if (Status s = string_into(out); !s) return s.failure();
  return out;
}

// The next byte must be the opening quotation mark, which is skipped without a check. On failure
// out may hold the part decoded so far.
Status JsonParser::string_into(std::string& out) {
  skip();  // opening quotation mark
  out.clear();
  while (true) {
    // Plain bytes are found as a run and appended in one step; the run ends at a quotation mark, a
    // backslash, a control byte, a byte from 0x80 up or the end of the text.
    std::size_t run = at_;
    while (run < text_.size() && kPlainByte[static_cast<unsigned char>(text_[run])]) ++run;
    out.append(text_.data() + at_, run - at_);
    at_ = run;
    if (at_ >= text_.size()) return error_here("EOF while parsing a string");
    unsigned char b = static_cast<unsigned char>(text_[at_]);
    if (b == '"') {
      ++at_;
      return ok_status();
    }
    if (b >= 0x80) {
      // A length of 0 is taken as an invalid sequence; otherwise all its bytes are copied
      // unchanged.
      std::size_t n = utf8_sequence_length(text_, at_);
      if (n == 0) {
        ++at_;
        return error_here("invalid unicode code point");
      }
      out.append(text_.data() + at_, n);
      at_ += n;
      continue;
    }
    if (b < 0x20) {
      ++at_;
      return error_here("control character (\\u0000-\\u001F) found while parsing a string");
    }
    // Escape sequence.
    ++at_;
    if (at_ >= text_.size()) return error_here("EOF while parsing a string");
    char e = text_[at_++];
    switch (e) {
      case '"': out.push_back('"'); break;
      case '\\': out.push_back('\\'); break;
      case '/': out.push_back('/'); break;
      case 'b': out.push_back('\b'); break;
      case 'f': out.push_back('\f'); break;
      case 'n': out.push_back('\n'); break;
      case 'r': out.push_back('\r'); break;
      case 't': out.push_back('\t'); break;
      case 'u': {
        // Takes exactly four digits, the first being the highest: 00e9 gives 0xe9. A byte that is
        // no hex digit is consumed before the failure, so the column includes it.
        auto four_hex = [&]() -> Result<std::uint32_t> {
          std::uint32_t v = 0;
          for (int i = 0; i < 4; ++i) {
            if (at_ >= text_.size()) return error_here("EOF while parsing a string");
            int d = hex_digit_value(text_[at_++]);
            if (d < 0) return error_here("invalid escape");
            v = v << 4 | static_cast<std::uint32_t>(d);
          }
          return v;
        };
        Result<std::uint32_t> unit = four_hex();
        if (!unit) return unit.failure();
        std::uint32_t code = *unit;
        // A low surrogate is only valid as the second half of a pair, so one that comes first is
        // refused.
        if (code >= 0xdc00 && code <= 0xdfff) return error_here("lone leading surrogate in hex escape");
        if (code >= 0xd800 && code <= 0xdbff) {
          if (at_ + 1 >= text_.size() || text_[at_] != '\\' || text_[at_ + 1] != 'u') {
            at_ = std::min(at_ + 1, text_.size());
            return error_here("unexpected end of hex escape");
          }
          at_ += 2;
          Result<std::uint32_t> low = four_hex();
          if (!low) return low.failure();
          if (*low < 0xdc00 || *low > 0xdfff) return error_here("lone leading surrogate in hex escape");
          // Each half carries ten bits. For d83d and de00 this is 0x10000 + 0xf400 + 0x200 =
          // 0x1f600.
          code = 0x10000 + ((code - 0xd800) << 10) + (*low - 0xdc00);
        }
        append_utf8(out, code);
        break;
      }
      default:
        return error_here("invalid escape");
    }
  }
}

Result<Json> JsonParser::number() {
  const std::size_t start = at_;
  bool negative = false;
  if (text_[at_] == '-') {
    negative = true;
    ++at_;
  }
  auto digit_at = [&](std::size_t i) {
    return i < text_.size() && text_[i] >= '0' && text_[i] <= '9';
  };
  if (at_ >= text_.size()) return error_here("EOF while parsing a value");
  if (!digit_at(at_)) {
    ++at_;
    return error_here("invalid number");
  }
  const std::size_t int_start = at_;
  // A leading zero must stand alone: 0 and 0.5 pass, while 01 fails at its second digit.
  if (text_[at_] == '0') {
    ++at_;
    if (digit_at(at_)) return error_at_next("invalid number");
  } else {
    while (digit_at(at_)) ++at_;
  }
  const std::size_t int_end = at_;
  bool is_float = false;
  if (at_ < text_.size() && text_[at_] == '.') {
    is_float = true;
    ++at_;
    if (!digit_at(at_)) {
      return at_ < text_.size() ? error_at_next("invalid number")
                                : error_at_next("EOF while parsing a value");
    }
    while (digit_at(at_)) ++at_;
  }
  if (at_ < text_.size() && (text_[at_] == 'e' || text_[at_] == 'E')) {
    is_float = true;
    ++at_;
    if (at_ < text_.size() && (text_[at_] == '+' || text_[at_] == '-')) ++at_;
    if (at_ >= text_.size()) return error_here("EOF while parsing a value");
    if (!digit_at(at_)) {
      ++at_;
      return error_here("invalid number");
    }
    while (digit_at(at_)) ++at_;
  }
  const std::string_view token = text_.substr(start, at_ - start);
  if (!is_float) {
    std::uint64_t magnitude = 0;
    // Only the digits are converted, without the sign, so the unsigned type can hold the magnitude
    // of every int64_t. A magnitude that does not fit leaves ec set and falls through to the large
    // integer case.
    auto [end, ec] = std::from_chars(text_.data() + int_start, text_.data() + int_end, magnitude);
    (void)end;
    if (ec == std::errc()) {
      // "-0" is the integer 0.
      if (!negative || magnitude == 0) return Json(magnitude);
      constexpr std::uint64_t kMinMagnitude = std::uint64_t{1} << 63;
      if (magnitude < kMinMagnitude) return Json(-static_cast<std::int64_t>(magnitude));
      // The magnitude 2^63 has no positive int64_t to negate, so the minimum is returned by name.
      if (magnitude == kMinMagnitude) return Json(std::numeric_limits<std::int64_t>::min());
    }
    // Below INT64_MIN or above 2^64 - 1: still an integer, kept as written while a
    // double could hold it.
    double d = 0;
    // The double serves only as a range test and is then dropped; an integer of 400 digits fails
    // here.
    auto [large_end, large_ec] = std::from_chars(token.data(), token.data() + token.size(), d);
    (void)large_end;
    if (large_ec != std::errc() || !std::isfinite(d)) return error_here("number out of range");
    return Json(JsonLargeInteger{std::string(token)});
  }
  double d = 0;
  auto [end, ec] = std::from_chars(token.data(), token.data() + token.size(), d);
  (void)end;
  if (ec == std::errc::result_out_of_range) {
    // from_chars reports underflow and overflow alike; only overflow is an error.
    // The decimal magnitude: digits before the point (no leading zeros), minus the zeros
    // after it when the integer part is zero, plus the exponent.
    long long magnitude = 0;
    // Two traces: 1e400 has one integer digit, so 1 + 400 = 401 and it is an overflow; 0.001e-400
    // has two zeros after the point, so -2 - 400 = -402 and it becomes zero.
    std::size_t i = int_start;
    while (i < int_end && text_[i] == '0') ++i;
    bool nonzero_int = i < int_end;
    magnitude = static_cast<long long>(int_end - i);
    std::size_t j = int_end;
    if (j < token.size() + start && text_[j] == '.') {
      ++j;
      if (!nonzero_int) {
        while (digit_at(j) && text_[j] == '0') {
          --magnitude;
          ++j;
        }
      }
      while (digit_at(j)) ++j;
    }
    if (j < at_ && (text_[j] == 'e' || text_[j] == 'E')) {
      ++j;
      bool exp_negative = text_[j] == '-';
      if (text_[j] == '+' || text_[j] == '-') ++j;
      long long exponent = 0;
      while (j < at_) {
        // Digits are ignored once the exponent has reached 100000000, so a very long exponent
        // cannot overflow the sum.
        if (exponent < 100000000) exponent = exponent * 10 + (text_[j] - '0');
        ++j;
      }
      magnitude += exp_negative ? -exponent : exponent;
    }
    // An out-of-range double is either huge or tiny, far from 1 in both directions, so the sign of
    // this estimate is enough to tell the two apart.
    if (magnitude > 0) return error_here("number out of range");
    // The sign survives underflow: -1e-400 becomes -0.0.
    d = negative ? -0.0 : 0.0;
  } else if (ec != std::errc() || !std::isfinite(d)) {
    return error_here("number out of range");
  }
  return Json(d);
}

}  // namespace protocol
