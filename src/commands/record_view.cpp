/*
 * Turns the events of a record reply into two forms: byte input for the hash chain, and views with
 * the sealed content opened, which go out as JSON through constant field lists. The two treat bad
 * events differently: record_chain_input gives up at the first one, while record_event_view keeps
 * the event and only leaves its content out.
 */
#include "src/commands/record_view.h"

#include <variant>

#include "protocol/bytes.h"
#include "protocol/crypto/sealed_payload.h"
#include "protocol/json/json_reader.h"
#include "src/commands/written_fields.h"
#include "src/failure_texts.h"

namespace app {

protocol::Result<std::vector<protocol::ChainEvent>> record_chain_input(
    std::span<const protocol::RecordEvent> events) {
  std::vector<protocol::ChainEvent> out;
  out.reserve(events.size());
  for (const protocol::RecordEvent& event : events) {
    // An empty name is how an unknown kind shows itself.
    if (protocol::event_kind_name(event.kind).empty())
      return protocol::fail(unknown_event_kind_text(event.kind));
    protocol::Result<protocol::Bytes> payload = protocol::from_hex(event.payload);
    if (!payload) return protocol::fail(std::string(kBadPayloadHex));
    out.push_back({event.seq, event.timestamp_ms, event.kind, std::move(payload).value()});
  }
  return out;
}

namespace {

// Undoes the layers in turn: hexadecimal, seal, JSON. Each failure ends in the same nullopt, so a
// caller cannot tell a wrong key from a malformed text.
std::optional<protocol::Json> open_content(const protocol::RecordEvent& event,
                                           const protocol::Secret<32>& epoch_secret) {
  protocol::Result<protocol::Bytes> blob = protocol::from_hex(event.payload);
  if (!blob) return std::nullopt;
  auto opened = protocol::open_sealed(epoch_secret, *blob);
  const protocol::Bytes* plaintext = std::get_if<protocol::Bytes>(&opened);
  if (!plaintext) return std::nullopt;
  // Looks into the bytes held by `opened` without copying them, so `opened` must stay alive and
  // unchanged while the text is read.
  std::string_view text(reinterpret_cast<const char*>(plaintext->data()), plaintext->size());
  protocol::Result<protocol::Json> parsed = protocol::parse_json(text);
  // A plaintext of `null` counts as no content, so content that is present is never JSON null.
  if (!parsed || parsed->is_null()) return std::nullopt;
  return std::move(parsed).value();
}

}  // namespace

RecordEventView record_event_view(const protocol::RecordEvent& event, const protocol::Secret<32>& epoch_secret) {
  // An unknown kind is no failure here: the view carries an empty kind.
  return {event.seq, event.timestamp_ms, std::string(protocol::event_kind_name(event.kind)),
          open_content(event, epoch_secret)};
}

namespace {

constexpr WrittenField<RecordEventView> kEventFields[] = {
    written<&RecordEventView::seq>("seq"),
    written<&RecordEventView::timestamp_ms>("timestamp_ms"),
    written<&RecordEventView::kind>("kind"),
    written<&RecordEventView::content>("content"),
};

// This list, not the struct, sets the JSON order: `events` is declared second but written last.
constexpr WrittenField<RecordView> kViewFields[] = {
    written<&RecordView::verified>("verified"),
    written<&RecordView::head_valid>("head_valid"),
    written<&RecordView::covered>("covered"),
    written<&RecordView::events>("events"),
};

}  // namespace

void write_json(protocol::JsonWriter& w, const RecordEventView& view) {
  write_record<RecordEventView>(w, kEventFields, view);
}

void write_json(protocol::JsonWriter& w, const RecordView& view) { write_record<RecordView>(w, kViewFields, view); }

std::vector<std::string_view> record_keys(std::type_identity<RecordEventView>) {
  return field_keys<RecordEventView>(kEventFields);
}
std::vector<std::string_view> record_keys(std::type_identity<RecordView>) { return field_keys<RecordView>(kViewFields); }

std::string record_view_to_json(const RecordView& view) {
  return protocol::to_json_text(view);
}

}  // namespace app
