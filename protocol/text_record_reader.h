// Reading records straight from JSON text, for the replies whose lists are large (hosts,
// heads): no tree is built for the records. These readers are a shortcut only: they accept
// exactly what the tree readers accept and give the same records, but report nothing on
// failure (false) so the caller can read the whole message again the general way, which
// produces the exact failure text. Any thread; one parser per thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "protocol/json_reader.h"
#include "protocol/record_reader.h"

namespace protocol {

// A string token straight into `out`.
inline bool text_string(JsonParser& p, std::string& out) {
  return p.peek() == '"' && p.string_into(out).ok();
}

// Any value parsed and handed to a tree reader.
template <class T, class Reader>
bool text_value(JsonParser& p, int depth, T& slot, Reader&& reader) {
  Result<Json> value = p.value(depth);
  if (!value) return false;
  auto read = reader(*value);
  if (!read) return false;
  slot = std::move(read).value();
  return true;
}

// One record in object form at `depth`: field(index, value_depth) reads each declared key's
// value, other keys are parsed and dropped. False also for a repeated declared key or an
// absent required one.
template <class Field>
bool text_object(JsonParser& p, int depth, std::span<const RecordField> fields, Field&& field) {
  if (p.peek() != '{' || depth >= JsonParser::kMaxDepth) return false;
  p.skip();
  std::uint32_t seen = 0;
  std::string name;
  std::size_t expected = 0;  // keys usually come in declared order: try the next one first
  int c = p.peek();
  if (c == '}') {
    p.skip();
  } else {
    while (true) {
      if (c != '"' || !p.string_into(name) || !p.colon()) return false;
      std::size_t i = expected;
      if (i >= fields.size() || fields[i].name != name) {
        i = 0;
        while (i < fields.size() && fields[i].name != name) ++i;
      }
      expected = i + 1;
      if (i == fields.size()) {
        if (!p.value(depth + 1)) return false;
      } else {
        if (seen & (std::uint32_t{1} << i)) return false;
        seen |= std::uint32_t{1} << i;
        if (!field(i, depth + 1)) return false;
      }
      c = p.peek();
      if (c == '}') {
        p.skip();
        break;
      }
      if (c != ',') return false;
      p.skip();
      c = p.peek();
    }
  }
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (!(seen & (std::uint32_t{1} << i)) && fields[i].presence == Presence::required) return false;
  }
  return true;
}

// A list at `depth` whose elements element(item, element_depth) reads.
template <class T, class Element>
bool text_list(JsonParser& p, int depth, std::vector<T>& out, Element&& element) {
  if (p.peek() != '[' || depth >= JsonParser::kMaxDepth) return false;
  p.skip();
  if (p.peek() == ']') {
    p.skip();
    return true;
  }
  while (true) {
    T item;
    if (!element(item, depth + 1)) return false;
    out.push_back(std::move(item));
    int c = p.peek();
    if (c == ']') {
      p.skip();
      return true;
    }
    if (c != ',') return false;
    p.skip();
  }
}

}  // namespace protocol
