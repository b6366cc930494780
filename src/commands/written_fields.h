// A record the program only writes for the page: its one list of fields, each field's
// JSON key with the member it writes. The record's writer and the keys the contract
// states (contract.h) both walk that list, so a key is written down once. Each member is
// written by its type's write_json (protocol/wire/record_fields.h and the records'
// headers). Field lists are constant data; everything here is pure, any thread.
#pragma once

#include <span>
#include <string_view>
#include <vector>

#include "protocol/json/json_writer.h"
#include "protocol/wire/record_fields.h"

namespace app {

template <class R>
struct WrittenField {
  std::string_view name;  // the JSON key
  void (*write)(protocol::JsonWriter& w, const R& record);
};

// The entry of one member: written<&PairResult::fingerprint>("fingerprint").
template <auto member>
constexpr WrittenField<typename protocol::MemberPointer<decltype(member)>::Record> written(std::string_view name) {
  using R = typename protocol::MemberPointer<decltype(member)>::Record;
  return {name, [](protocol::JsonWriter& w, const R& r) { write_json(w, r.*member); }};
}

// {"key":value,...}, every field in the list's order.
template <class R>
void write_record(protocol::JsonWriter& w, std::span<const WrittenField<R>> fields, const R& r) {
  w.begin_object();
  for (const WrittenField<R>& f : fields) {
    w.key(f.name);
    f.write(w, r);
  }
  w.end_object();
}

template <class R>
std::vector<std::string_view> field_keys(std::span<const WrittenField<R>> fields) {
  std::vector<std::string_view> keys;
  for (const WrittenField<R>& f : fields) keys.push_back(f.name);
  return keys;
}

}  // namespace app
