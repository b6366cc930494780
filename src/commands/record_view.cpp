#include "src/commands/record_view.h"

#include <variant>

#include "protocol/bytes.h"
#include "protocol/crypto/sealed_payload.h"
#include "protocol/json/json_reader.h"
#include "src/failure_texts.h"

namespace app {

protocol::Result<std::vector<protocol::ChainEvent>> record_chain_input(
    std::span<const protocol::RecordEvent> events) {
  std::vector<protocol::ChainEvent> out;
  out.reserve(events.size());
  for (const protocol::RecordEvent& event : events) {
    if (protocol::event_kind_name(event.kind).empty())
      return protocol::fail(unknown_event_kind_text(event.kind));
    protocol::Result<protocol::Bytes> payload = protocol::from_hex(event.payload);
    if (!payload) return protocol::fail(std::string(kBadPayloadHex));
    out.push_back({event.seq, event.timestamp_ms, event.kind, std::move(payload).value()});
  }
  return out;
}

namespace {

std::optional<protocol::Json> open_content(const protocol::RecordEvent& event,
                                           const protocol::Secret<32>& epoch_secret) {
  protocol::Result<protocol::Bytes> blob = protocol::from_hex(event.payload);
  if (!blob) return std::nullopt;
  auto opened = protocol::open_sealed(epoch_secret, *blob);
  const protocol::Bytes* plaintext = std::get_if<protocol::Bytes>(&opened);
  if (!plaintext) return std::nullopt;
  std::string_view text(reinterpret_cast<const char*>(plaintext->data()), plaintext->size());
  protocol::Result<protocol::Json> parsed = protocol::parse_json(text);
  if (!parsed || parsed->is_null()) return std::nullopt;
  return std::move(parsed).value();
}

}  // namespace

RecordEventView record_event_view(const protocol::RecordEvent& event, const protocol::Secret<32>& epoch_secret) {
  return {event.seq, event.timestamp_ms, std::string(protocol::event_kind_name(event.kind)),
          open_content(event, epoch_secret)};
}

void write_json(protocol::JsonWriter& w, const RecordEventView& view) {
  w.begin_object();
  w.key("seq").u64(view.seq);
  w.key("timestamp_ms").u64(view.timestamp_ms);
  w.key("kind").string(view.kind);
  w.key("content");
  if (view.content)
    w.value(*view.content);
  else
    w.null();
  w.end_object();
}

void write_json(protocol::JsonWriter& w, const RecordView& view) {
  w.begin_object();
  w.key("verified").boolean(view.verified);
  w.key("head_valid").boolean(view.head_valid);
  w.key("covered").u64(view.covered);
  w.key("events").begin_array();
  for (const RecordEventView& event : view.events) write_json(w, event);
  w.end_array();
  w.end_object();
}

std::string record_view_to_json(const RecordView& view) {
  return protocol::to_json_text(view);
}

}  // namespace app
