#include "protocol/wire/response.h"

#include <array>
#include <tuple>
#include <utility>

#include "protocol/json/json_reader.h"
#include "protocol/wire/record_fields.h"

namespace protocol {
namespace {

constexpr Field<HelloReply> kHello[] = {
    field<&HelloReply::core_public>("core_public", Presence::optional),
    field<&HelloReply::paired>("paired"),
    field<&HelloReply::config>("config", Presence::optional),
};
constexpr Field<OfferReply> kOffer[] = {field<&OfferReply::core_public>("core_public"),
                                        field<&OfferReply::nonce>("nonce")};
constexpr Field<PairedReply> kPaired[] = {field<&PairedReply::confirmation_code>("confirmation_code")};
constexpr Field<ConfiguredReply> kConfigured[] = {field<&ConfiguredReply::config>("config")};
constexpr Field<StatusReply> kStatus[] = {field<&StatusReply::status>("status")};
constexpr Field<HeadsReply> kHeads[] = {field<&HeadsReply::heads>("heads")};
constexpr Field<EventsReply> kEvents[] = {field<&EventsReply::events>("events")};
constexpr Field<RecordReply> kRecord[] = {field<&RecordReply::events>("events")};
constexpr Field<AsksReply> kAsks[] = {field<&AsksReply::asks>("asks")};
constexpr Field<DecisionReply> kDecision[] = {field<&DecisionReply::decision>("decision")};
constexpr Field<HeartbeatReply> kHeartbeat[] = {
    field<&HeartbeatReply::nonce>("nonce"),
    field<&HeartbeatReply::counter>("counter"),
    field<&HeartbeatReply::digest>("digest"),
    field<&HeartbeatReply::signature>("signature"),
    field<&HeartbeatReply::boot>("boot", Presence::optional),
};
constexpr Field<HostsReply> kHosts[] = {field<&HostsReply::hosts>("hosts")};
constexpr Field<ErrorReply> kError[] = {field<&ErrorReply::message>("message")};

// One kind of reply: its "op" tag and its fields (given as an object or an array, so the
// record's own name only shows in failures about their length).
template <class Reply>
struct Kind {
  std::string_view op;
  RecordFields<Reply> record;
};

// Every kind of reply, found by its type: kind_of<HostsReply>().
constexpr std::tuple kKinds = {
    Kind<HelloReply>{"hello", {"struct variant Response::Hello", kHello}},
    Kind<OfferReply>{"offer", {"struct variant Response::Offer", kOffer}},
    Kind<PairedReply>{"paired", {"struct variant Response::Paired", kPaired}},
    Kind<ConfiguredReply>{"configured", {"struct variant Response::Configured", kConfigured}},
    Kind<StatusReply>{"status", {"struct variant Response::Status", kStatus}},
    Kind<HeadsReply>{"heads", {"struct variant Response::Heads", kHeads}},
    Kind<EventsReply>{"events", {"struct variant Response::Events", kEvents}},
    Kind<RecordReply>{"record", {"struct variant Response::Record", kRecord}},
    Kind<AsksReply>{"asks", {"struct variant Response::Asks", kAsks}},
    Kind<DecisionReply>{"decision", {"struct variant Response::Decision", kDecision}},
    Kind<HeartbeatReply>{"heartbeat", {"struct variant Response::Heartbeat", kHeartbeat}},
    Kind<HostsReply>{"hosts", {"struct variant Response::Hosts", kHosts}},
    Kind<AckReply>{"ack", {"unit variant Response::Ack", {}}},
    Kind<ErrorReply>{"error", {"struct variant Response::Error", kError}},
};
using Kinds = decltype(Response::kind);
constexpr std::size_t kKindCount = std::variant_size_v<Kinds>;
static_assert(std::tuple_size_v<decltype(kKinds)> == kKindCount);

template <class Reply>
constexpr const Kind<Reply>& kind_of() {
  return std::get<Kind<Reply>>(kKinds);
}

// The op tags in the order of Response's alternatives (as "unknown variant" failures list
// them): the index of a tag is the index of its alternative.
constexpr auto kOps = []<std::size_t... I>(std::index_sequence<I...>) {
  return std::array<std::string_view, kKindCount>{kind_of<std::variant_alternative_t<I, Kinds>>().op...};
}(std::make_index_sequence<kKindCount>());

// Reads the fields of the alternative at `index` from `fields` (an object of the members
// other than "op", or an array of the elements after it).
Result<Response> read_kind(std::size_t index, const Json& fields) {
  using ReadKind = Result<Response> (*)(const Json&);
  static constexpr auto kReaders = []<std::size_t... I>(std::index_sequence<I...>) {
    return std::array<ReadKind, kKindCount>{[](const Json& fields) -> Result<Response> {
      using Reply = std::variant_alternative_t<I, Kinds>;
      Reply reply;
      if (Status s = read_record(fields, kind_of<Reply>().record, JsonSource::reply, reply); !s) return s.failure();
      return Response{std::move(reply)};
    }...};
  }(std::make_index_sequence<kKindCount>());
  return kReaders[index](fields);
}

// The "op" value, judged as soon as it is read.
Result<std::size_t> read_op(JsonParser& p, int depth) {
  int c = p.peek();
  if (c < 0) return p.error_at_next("EOF while parsing a value");
  if (c == '"') {
    Result<std::string> name = p.string_token();
    if (!name) return name.failure();
    for (std::size_t i = 0; i < kOps.size(); ++i) {
      if (kOps[i] == *name) return i;
    }
    return p.error_here(unknown_variant(*name, kOps).text);
  }
  // Containers are named without being read.
  if (c == '[') return p.error_here(invalid_type(Json(JsonArray{}), "variant identifier").text);
  if (c == '{') return p.error_here(invalid_type(Json(JsonObject{}), "variant identifier").text);
  Result<Json> other = p.value(depth);
  if (!other) return other.failure();
  return p.error_here(invalid_type(*other, "variant identifier").text);
}

struct Tagged {
  std::size_t op;
  Json fields;
};

Result<Tagged> read_object_form(JsonParser& p) {
  p.skip();  // '{'
  std::optional<std::size_t> op;
  JsonObject members;
  bool first = true;
  while (true) {
    int c = p.peek();
    if (c == '}') {
      if (!op) return p.error_here("missing field `op`");
      p.skip();
      return Tagged{*op, Json(std::move(members))};
    }
    if (!first) {
      if (c < 0) return p.error_at_next("EOF while parsing an object");
      if (c != ',') return p.error_at_next("expected `,` or `}`");
      p.skip();
      c = p.peek();
      if (c == '}') return p.error_at_next("trailing comma");
      if (c < 0) return p.error_at_next("EOF while parsing a value");
    }
    first = false;
    if (c < 0) return p.error_at_next("EOF while parsing an object");
    if (c != '"') return p.error_at_next("key must be a string");
    Result<std::string> name = p.string_token();
    if (!name) return name.failure();
    if (*name == "op") {
      if (op) return p.error_here("duplicate field `op`");
      if (Status s = p.colon(); !s) return s.failure();
      Result<std::size_t> index = read_op(p, 2);
      if (!index) return index.failure();
      op = *index;
      continue;
    }
    if (Status s = p.colon(); !s) return s.failure();
    Result<Json> value = p.value(2);
    if (!value) return value.failure();
    members.push_back(JsonMember{std::move(name).value(), std::move(value).value()});
  }
}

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
    if (c == ']') return p.error_at_next("trailing comma");
    Result<Json> item = p.value(2);
    if (!item) return item.failure();
    items.push_back(std::move(item).value());
  }
}

// The shortcut for large hosts, events and status replies (see read_text in
// record_fields.h): an object whose first member is "op" naming the kind is read without a
// tree for its records, and carried values without the copy the general reader makes.
// Gives nothing when anything differs from a reply that reads without failure; the general
// reader then gives the exact result. On a 4 MiB reply the shortcut takes about a quarter
// of the general reader's time for hosts (many small records) and nearly the same for
// heads (few records of long texts), so heads do not take it.
template <class Reply>
std::optional<Response> read_straight(JsonParser& p) {
  Reply reply;
  if (!read_members_text(p, 1, kind_of<Reply>().record, reply, true, "op") || p.peek() >= 0) return std::nullopt;
  return Response{std::move(reply)};
}

std::optional<Response> read_list_reply(std::string_view body) {
  JsonParser p(body);
  if (p.peek() != '{') return std::nullopt;
  p.skip();
  std::string text;
  if (!read_text(p, 2, text) || text != "op" || !p.colon() || !read_text(p, 2, text)) return std::nullopt;
  if (text == kind_of<HostsReply>().op) return read_straight<HostsReply>(p);
  if (text == kind_of<EventsReply>().op) return read_straight<EventsReply>(p);
  if (text == kind_of<StatusReply>().op) return read_straight<StatusReply>(p);
  return std::nullopt;
}

}  // namespace

std::string_view response_op_name(const Response& response) {
  return std::visit([](const auto& reply) { return kind_of<std::decay_t<decltype(reply)>>().op; }, response.kind);
}

Result<Response> response_from_json(std::string_view body) {
  if (std::optional<Response> lists = read_list_reply(body)) return std::move(*lists);
  return response_from_json_general(body);
}

Result<Response> response_from_json_general(std::string_view body) {
  JsonParser p(body);
  int c = p.peek();
  if (c < 0) return p.error_at_next("EOF while parsing a value");
  Result<Tagged> tagged = fail("");
  if (c == '{') {
    tagged = read_object_form(p);
  } else if (c == '[') {
    tagged = read_array_form(p);
  } else {
    Result<Json> other = p.value(1);
    if (!other) return other.failure();
    return p.error_here(invalid_type(*other, "internally tagged enum Response").text);
  }
  if (!tagged) return tagged.failure();
  Result<Response> response = read_kind(tagged->op, tagged->fields);
  if (!response) return response;
  if (p.peek() >= 0) return p.error_at_next("trailing characters");
  return response;
}

std::string response_debug_text(const Response& response) {
  std::string out;
  std::visit([&](const auto& reply) { append_record_debug(out, kind_of<std::decay_t<decltype(reply)>>().record, reply); },
             response.kind);
  return out;
}

}  // namespace protocol
