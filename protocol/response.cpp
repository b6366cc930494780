/*
 * Turns a reply body into a Response, and a Response into debug text. response_from_json first
 * tries read_list_reply, which reads hosts and heads lists straight into records; if that gives
 * nothing, response_from_json_general starts again from the beginning of the body. The general
 * reader splits the body into an op number and the remaining fields, read_kind fills the matching
 * reply, and trailing text is judged last. The op number ties the tables together: it indexes kOps
 * and kShapes, selects the case in read_kind and matches the alternative's index in
 * Response::kind.
 */
#include "protocol/response.h"

#include <array>

#include "protocol/debug_text.h"
#include "protocol/json_reader.h"
#include "protocol/json_writer.h"
#include "protocol/record_reader.h"
#include "protocol/text_record_reader.h"

namespace protocol {
namespace {

// The order is fixed by three other places: kShapes, the cases in read_kind and the alternatives
// of Response::kind, which response_op_name uses as an index here. A new op has to take the same
// position in all of them.
constexpr std::array<std::string_view, 14> kOps = {
    "hello", "offer",    "paired",    "configured", "status", "heads", "events",
    "record", "asks",    "decision",  "heartbeat",  "hosts",  "ack",   "error",
};
// Position of "ack" in kOps. Its entry in kShapes is blank, so read_kind handles it before that
// table is used.
constexpr std::size_t kAck = 12;

// Field positions are the indexes that read_kind's callbacks receive, and in the array form they
// are also the order of the elements after the op.
constexpr RecordField kHello[] = {{"core_public", Presence::optional},
                                {"paired", Presence::required},
                                {"config", Presence::optional}};
constexpr RecordField kOffer[] = {{"core_public", Presence::required}, {"nonce", Presence::required}};
constexpr RecordField kPaired[] = {{"confirmation_code", Presence::required}};
constexpr RecordField kConfigured[] = {{"config", Presence::required}};
constexpr RecordField kStatus[] = {{"status", Presence::required}};
constexpr RecordField kHeads[] = {{"heads", Presence::required}};
constexpr RecordField kEvents[] = {{"events", Presence::required}};
constexpr RecordField kAsks[] = {{"asks", Presence::required}};
constexpr RecordField kDecision[] = {{"decision", Presence::required}};
constexpr RecordField kHeartbeat[] = {
    {"nonce", Presence::required},     {"counter", Presence::required},
    {"digest", Presence::required},    {"signature", Presence::required},
    {"boot", Presence::optional},
};
constexpr RecordField kHosts[] = {{"hosts", Presence::required}};
constexpr RecordField kError[] = {{"message", Presence::required}};

// The kinds' fields are always given as an object or an array, so `expected` is unused.
constexpr RecordShape kShapes[] = {
    {"", "struct variant Response::Hello with 3 elements", kHello},
    {"", "struct variant Response::Offer with 2 elements", kOffer},
    {"", "struct variant Response::Paired with 1 element", kPaired},
    {"", "struct variant Response::Configured with 1 element", kConfigured},
    {"", "struct variant Response::Status with 1 element", kStatus},
    {"", "struct variant Response::Heads with 1 element", kHeads},
    {"", "struct variant Response::Events with 1 element", kEvents},
    {"", "struct variant Response::Record with 1 element", kEvents},
    {"", "struct variant Response::Asks with 1 element", kAsks},
    {"", "struct variant Response::Decision with 1 element", kDecision},
    {"", "struct variant Response::Heartbeat with 5 elements", kHeartbeat},
    {"", "struct variant Response::Hosts with 1 element", kHosts},
    {"", "", {}},
    {"", "struct variant Response::Error with 1 element", kError},
};

// A record in a field: null and other non-records fail naming the record.
template <class T, class Reader>
Result<std::optional<T>> read_optional(const Json& value, Reader&& reader) {
  // Null is a successful read of an empty optional; only other values reach `reader`, whose
  // failure is passed on unchanged.
  if (value.is_null()) return std::optional<T>();
  Result<T> read = reader(value, JsonSource::reply);
  if (!read) return read.failure();
  return std::optional<T>(std::move(read).value());
}

// Sorts a copy, because the parsed tree is const here; a carried status or event is thus held in
// sorted member order, not in the order it was sent.
Json carried(const Json& value) {
  Json copy = value;
  sort_members(copy);
  return copy;
}

// Reads the fields of kind `op` from `fields` (an object of the members other than "op",
// or an array of the elements after it).
Result<Response> read_kind(std::size_t op, const Json& fields) {
  const JsonSource reply = JsonSource::reply;
  // An ack has no fields. Members of an object form are ignored, but the array form must end after
  // the op: ["ack", 1] leaves one item and fails with an invalid length of 1.
  if (op == kAck) {
    const JsonArray* items = fields.array();
    if (items != nullptr && !items->empty()) {
      return invalid_length(items->size(), "0 elements in sequence");
    }
    return Response{AckReply{}};
  }
  Response response;
  Status s = ok_status();
  // Runs read_record for the current op and moves the filled reply into the response only if that
  // succeeded. The callbacks write into the same local `r` that is passed as `reply_value`, so the
  // move has to come after the read. The outcome stays in `s`, which is checked once after the
  // switch.
  auto read = [&](auto& reply_value, auto&& read_field) {
    s = read_record(fields, kShapes[op], reply, read_field);
    if (s) response.kind = std::move(reply_value);
  };
  switch (op) {
    case 0: {
      HelloReply r;
      read(r, [&](std::size_t i, const Json& v) -> Status {
        // Both record fields go through read_optional, so an explicit null leaves them empty
        // without failing the reply.
        if (i == 0) return store(r.core_public, read_optional<CorePublic>(v, core_public_from_json));
        if (i == 1) return store(r.paired, read_bool(v));
        return store(r.config, read_optional<ConfigSummary>(v, config_summary_from_json));
      });
      break;
    }
    case 1: {
      OfferReply r;
      read(r, [&](std::size_t i, const Json& v) -> Status {
        if (i == 0) return store(r.core_public, core_public_from_json(v, reply));
        return store(r.nonce, read_string(v));
      });
      break;
    }
    case 2: {
      PairedReply r;
      // The index is ignored here and in the other replies whose shape has a single field, since
      // it can only be 0.
      read(r, [&](std::size_t, const Json& v) { return store(r.confirmation_code, read_string(v)); });
      break;
    }
    case 3: {
      ConfiguredReply r;
      read(r, [&](std::size_t, const Json& v) {
        return store(r.config, config_summary_from_json(v, reply));
      });
      break;
    }
    case 4: {
      StatusReply r;
      read(r, [&](std::size_t, const Json& v) {
        // The status has no fixed record type, so whatever JSON value was sent is kept and this
        // callback cannot fail.
        r.status = carried(v);
        return ok_status();
      });
      break;
    }
    case 5: {
      HeadsReply r;
      read(r, [&](std::size_t, const Json& v) {
        // The list's elements are read with the same reply source as the outer record, so both
        // levels follow the same reading rules.
        return store(r.heads, read_list<SignedHead>(v, [&](const Json& item) {
                       return signed_head_from_json(item, reply);
                     }));
      });
      break;
    }
    case 6: {
      EventsReply r;
      read(r, [&](std::size_t, const Json& v) {
        // Events stay as JSON values here, whereas the "record" op reads its list, also named
        // "events", into RecordEvent values.
        return store(r.events, read_list<Json>(v, [](const Json& item) -> Result<Json> {
                       return carried(item);
                     }));
      });
      break;
    }
    case 7: {
      RecordReply r;
      read(r, [&](std::size_t, const Json& v) {
        return store(r.events, read_list<RecordEvent>(v, [&](const Json& item) {
                       return record_event_from_json(item, reply);
                     }));
      });
      break;
    }
    case 8: {
      AsksReply r;
      read(r, [&](std::size_t, const Json& v) {
        return store(r.asks, read_list<PendingAsk>(v, [&](const Json& item) {
                       return pending_ask_from_json(item, reply);
                     }));
      });
      break;
    }
    case 9: {
      DecisionReply r;
      read(r, [&](std::size_t, const Json& v) {
        return store(r.decision, decision_from_json(v, reply));
      });
      break;
    }
    case 10: {
      HeartbeatReply r;
      read(r, [&](std::size_t i, const Json& v) -> Status {
        switch (i) {
          case 0: return store(r.nonce, read_string(v));
          case 1: return store(r.counter, read_u64(v));
          case 2: return store(r.digest, read_string(v));
          case 3: return store(r.signature, read_string(v));
          // Last in kHeartbeat and optional there, so a heartbeat without a boot value still
          // reads.
          default: return store(r.boot, read_optional_string(v));
        }
      });
      break;
    }
    case 11: {
      HostsReply r;
      read(r, [&](std::size_t, const Json& v) {
        return store(r.hosts, read_list<HostInfo>(v, [&](const Json& item) {
                       return host_info_from_json(item, reply);
                     }));
      });
      break;
    }
    // Only op 13, "error", arrives here: 12 returned above and read_op gives no index beyond kOps.
    default: {
      ErrorReply r;
      read(r, [&](std::size_t, const Json& v) { return store(r.message, read_string(v)); });
      break;
    }
  }
  if (!s) return s.failure();
  return response;
}

// The "op" value, judged as soon as it is read.
Result<std::size_t> read_op(JsonParser& p, int depth) {
  // peek gives a negative value at the end of the text, which is why its result is held in an int
  // and tested before any character.
  int c = p.peek();
  if (c < 0) return p.error_at_next("EOF while parsing a value");
  if (c == '"') {
    Result<std::string> name = p.string_token();
    if (!name) return name.failure();
    // The position found becomes the op number: "status" gives 4, which selects kStatus and case 4
    // in read_kind.
    for (std::size_t i = 0; i < kOps.size(); ++i) {
      if (kOps[i] == *name) return i;
    }
    // Failing here, before the rest of the body is read, means an unknown op is reported even if
    // later text is malformed.
    return p.error_here(unknown_variant(*name, kOps).text);
  }
  // Containers are named without being read.
  if (c == '[') return p.error_here(invalid_type(Json(JsonArray{}), "variant identifier").text);
  if (c == '{') return p.error_here(invalid_type(Json(JsonObject{}), "variant identifier").text);
  // Numbers, booleans and null are parsed in full so that the message can describe the value
  // found; a malformed one reports its own parse failure instead.
  Result<Json> other = p.value(depth);
  if (!other) return other.failure();
  return p.error_here(invalid_type(*other, "variant identifier").text);
}

// What both body forms are reduced to before read_kind: the op number, and the rest as an object
// of named members or an array of positional elements.
struct Tagged {
  std::size_t op;
  Json fields;
};

// Collects members until the closing brace, taking "op" out wherever it stands. For
// {"events":[],"op":"events"} the list is first kept as a plain member, then the op gives 6, and
// read_kind receives both. This is why members are held as a tree: their type may not be known
// yet.
Result<Tagged> read_object_form(JsonParser& p) {
  p.skip();  // '{'
  std::optional<std::size_t> op;
  JsonObject members;
  bool first = true;
  while (true) {
    int c = p.peek();
    if (c == '}') {
      // A missing op can only be judged at the closing brace, since "op" may be the last member.
      if (!op) return p.error_here("missing field `op`");
      p.skip();
      return Tagged{*op, Json(std::move(members))};
    }
    // From the second member on, a comma must come first. The character after it is checked at
    // once, so that `,}` is reported as a trailing comma and not as a bad key.
    if (!first) {
      if (c < 0) return p.error_at_next("EOF while parsing an object");
      if (c != ',') return p.error_at_next("expected `,` or `}`");
      p.skip();
      c = p.peek();
      if (c == '}') return p.error_at_next("trailing comma");
      if (c < 0) return p.error_at_next("EOF while parsing a value");
    }
    first = false;
    // Reached with the end of the text only right after the opening brace; an end after a comma
    // has already returned above with a different message.
    if (c < 0) return p.error_at_next("EOF while parsing an object");
    if (c != '"') return p.error_at_next("key must be a string");
    Result<std::string> name = p.string_token();
    if (!name) return name.failure();
    if (*name == "op") {
      // A second "op" fails as soon as its name is read, before its value is looked at.
      if (op) return p.error_here("duplicate field `op`");
      if (Status s = p.colon(); !s) return s.failure();
      // Depth 2 because the value lies inside the outer object; response_from_json_general reads a
      // bare value at depth 1.
      Result<std::size_t> index = read_op(p, 2);
      if (!index) return index.failure();
      op = *index;
      continue;
    }
    if (Status s = p.colon(); !s) return s.failure();
    Result<Json> value = p.value(2);
    if (!value) return value.failure();
    // Other repeated names are all kept, in the order sent, and passed on to read_record.
    members.push_back(JsonMember{std::move(name).value(), std::move(value).value()});
  }
}

// Reads the positional form: the op comes first and the remaining elements are the fields in table
// order. For ["offer", K, N] the op is 1 and the items are K and N, matching core_public and nonce
// in kOffer.
Result<Tagged> read_array_form(JsonParser& p) {
  p.skip();  // '['
  int c = p.peek();
  if (c == ']') return p.error_here("missing field `op`");
  if (c < 0) return p.error_at_next("EOF while parsing a list");
  Result<std::size_t> op = read_op(p, 2);
  if (!op) return op.failure();
  JsonArray items;
  while (true) {
    c = p.peek();
    if (c == ']') {
      p.skip();
      return Tagged{*op, Json(std::move(items))};
    }
    if (c < 0) return p.error_at_next("EOF while parsing a list");
    if (c != ',') return p.error_at_next("expected `,` or `]`");
    p.skip();
    c = p.peek();
    // Checked before the element is read, so ["ack",] is reported as a trailing comma.
    if (c == ']') return p.error_at_next("trailing comma");
    Result<Json> item = p.value(2);
    if (!item) return item.failure();
    items.push_back(std::move(item).value());
  }
}

// Writes items as [a, b], using the append_debug overload for T; an empty list gives [].
template <class T>
void append_list(std::string& out, const std::vector<T>& items) {
  out += "[";
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0) out += ", ";
    append_debug(out, items[i]);
  }
  out += "]";
}

// Writes None or Some(...), for types that have an append_debug overload; the optional text in a
// heartbeat goes through append_debug_optional_text instead.
template <class T>
void append_optional(std::string& out, const std::optional<T>& value) {
  if (!value) {
    out += "None";
    return;
  }
  out += "Some(";
  append_debug(out, *value);
  out += ")";
}

// Visitor for Response::kind, with one call operator per reply type; std::visit requires each
// alternative to be accepted, so a new reply type needs an operator here. It appends to the
// caller's string through a reference and holds no text of its own.
struct DebugWriter {
  std::string& out;

  void operator()(const HelloReply& r) {
    out += "Hello { core_public: ";
    append_optional(out, r.core_public);
    out += r.paired ? ", paired: true, config: " : ", paired: false, config: ";
    append_optional(out, r.config);
    out += " }";
  }
  void operator()(const OfferReply& r) {
    out += "Offer { core_public: ";
    append_debug(out, r.core_public);
    out += ", nonce: ";
    append_debug_quoted(out, r.nonce);
    out += " }";
  }
  void operator()(const PairedReply& r) {
    out += "Paired { confirmation_code: ";
    append_debug_quoted(out, r.confirmation_code);
    out += " }";
  }
  void operator()(const ConfiguredReply& r) {
    out += "Configured { config: ";
    append_debug(out, r.config);
    out += " }";
  }
  void operator()(const StatusReply& r) {
    out += "Status { status: ";
    append_debug(out, r.status);
    out += " }";
  }
  void operator()(const HeadsReply& r) {
    out += "Heads { heads: ";
    append_list(out, r.heads);
    out += " }";
  }
  void operator()(const EventsReply& r) {
    out += "Events { events: ";
    append_list(out, r.events);
    out += " }";
  }
  void operator()(const RecordReply& r) {
    out += "Record { events: ";
    append_list(out, r.events);
    out += " }";
  }
  void operator()(const AsksReply& r) {
    out += "Asks { asks: ";
    append_list(out, r.asks);
    out += " }";
  }
  void operator()(const DecisionReply& r) {
    out += "Decision { decision: ";
    append_debug(out, r.decision);
    out += " }";
  }
  void operator()(const HeartbeatReply& r) {
    out += "Heartbeat { nonce: ";
    append_debug_quoted(out, r.nonce);
    out += ", counter: " + std::to_string(r.counter) + ", digest: ";
    append_debug_quoted(out, r.digest);
    out += ", signature: ";
    append_debug_quoted(out, r.signature);
    out += ", boot: ";
    append_debug_optional_text(out, r.boot);
    out += " }";
  }
  void operator()(const HostsReply& r) {
    out += "Hosts { hosts: ";
    append_list(out, r.hosts);
    out += " }";
  }
  // An ack carries nothing, so it is written without braces.
  void operator()(const AckReply&) { out += "Ack"; }
  void operator()(const ErrorReply& r) {
    out += "Error { message: ";
    append_debug_quoted(out, r.message);
    out += " }";
  }
};

// The shortcut for large list replies: an object whose first member is "op" naming hosts or
// heads is read without a tree for its records. Gives nothing when anything differs from a
// reply that reads without failure; the general reader then gives the exact result.
std::optional<Response> read_list_reply(std::string_view body) {
  JsonParser p(body);
  if (p.peek() != '{') return std::nullopt;
  p.skip();
  std::string name;
  // The op has to come first here because it decides which record type the list is read into.
  // {"hosts":[],"op":"hosts"} is valid but is left to the general reader.
  if (!text_string(p, name) || name != "op" || !p.colon()) return std::nullopt;
  std::string op;
  if (!text_string(p, op) || (op != "hosts" && op != "heads")) return std::nullopt;
  const bool hosts = op == "hosts";
  HostsReply host_reply;
  HeadsReply head_reply;
  bool seen = false;
  while (true) {
    int c = p.peek();
    if (c == '}') {
      p.skip();
      break;
    }
    if (c != ',') return std::nullopt;
    p.skip();
    // A second "op" gives up here so that the general reader can produce the duplicate field
    // failure.
    if (!text_string(p, name) || name == "op" || !p.colon()) return std::nullopt;
    // Other members are parsed so that malformed text is still noticed, then dropped. In a heads
    // reply, "hosts" counts as such a member.
    if (name != (hosts ? "hosts" : "heads")) {
      if (!p.value(2)) return std::nullopt;
      continue;
    }
    // A repeated list is not merged or replaced; the general reader decides the outcome.
    if (seen) return std::nullopt;
    seen = true;
    bool read = hosts ? text_list(p, 2, host_reply.hosts, [&](HostInfo& h, int depth) {
                          return host_info_from_text(p, depth, h);
                        })
                      : text_list(p, 2, head_reply.heads, [&](SignedHead& h, int depth) {
                          return signed_head_from_text(p, depth, h);
                        });
    if (!read) return std::nullopt;
  }
  // A reply without its list, or with text after the closing brace, is also handed over, since
  // both need a failure message.
  if (!seen || p.peek() >= 0) return std::nullopt;
  if (hosts) return Response{std::move(host_reply)};
  return Response{std::move(head_reply)};
}

}  // namespace

// Relies on the alternatives of Response::kind standing in the order of kOps.
std::string_view response_op_name(const Response& response) { return kOps[response.kind.index()]; }

// The shortcut returns no failure text, so an empty result means "not decided" and the whole body
// is parsed again. Callers therefore get their failures from the general reader alone.
Result<Response> response_from_json(std::string_view body) {
  if (std::optional<Response> lists = read_list_reply(body)) return std::move(*lists);
  return response_from_json_general(body);
}

Result<Response> response_from_json_general(std::string_view body) {
  JsonParser p(body);
  int c = p.peek();
  if (c < 0) return p.error_at_next("EOF while parsing a value");
  // Result has no default constructor, so this starts as a placeholder failure; both branches that
  // continue past the if replace it.
  Result<Tagged> tagged = fail("");
  if (c == '{') {
    tagged = read_object_form(p);
  } else if (c == '[') {
    tagged = read_array_form(p);
  } else {
    // A body that is neither object nor array is still parsed, so malformed text reports its parse
    // failure and a valid value is named in the type failure.
    Result<Json> other = p.value(1);
    if (!other) return other.failure();
    return p.error_here(invalid_type(*other, "internally tagged enum Response").text);
  }
  if (!tagged) return tagged.failure();
  Result<Response> response = read_kind(tagged->op, tagged->fields);
  if (!response) return response;
  // Checked after read_kind, so a bad field is reported in preference to text following the reply.
  if (p.peek() >= 0) return p.error_at_next("trailing characters");
  return response;
}

std::string response_debug_text(const Response& response) {
  std::string out;
  std::visit(DebugWriter{out}, response.kind);
  return out;
}

// Writes a JSON value with its type named at each level, recursing through append_list for arrays
// and directly for members. Members follow sorted_member_order and not their stored order, so
// {"b":1,"a":true} lists a as Bool(true) before b as Number(1).
void append_debug(std::string& out, const Json& value) {
  struct Visitor {
    std::string& out;
    void operator()(std::nullptr_t) { out += "Null"; }
    void operator()(bool b) { out += b ? "Bool(true)" : "Bool(false)"; }
    void operator()(std::uint64_t n) { out += "Number(" + std::to_string(n) + ")"; }
    void operator()(std::int64_t n) { out += "Number(" + std::to_string(n) + ")"; }
    // Uses the JSON writer's text for doubles, so a double of 100 gives Number(100.0) while an
    // integer gives Number(100).
    void operator()(double d) { out += "Number(" + to_json_text(Json(d)) + ")"; }
    void operator()(const JsonLargeNegative& n) { out += "Number(" + n.text + ")"; }
    void operator()(const std::string& s) {
      out += "String(";
      append_debug_quoted(out, s);
      out += ")";
    }
    void operator()(const JsonArray& items) {
      out += "Array ";
      append_list(out, items);
    }
    void operator()(const JsonObject& members) {
      out += "Object {";
      bool first = true;
      for (std::size_t i : sorted_member_order(members)) {
        if (!first) out += ", ";
        first = false;
        append_debug_quoted(out, members[i].name);
        out += ": ";
        append_debug(out, members[i].value);
      }
      out += "}";
    }
  };
  std::visit(Visitor{out}, value.value);
}

}  // namespace protocol
