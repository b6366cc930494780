// The stand-in Core's replies, written as compact JSON the way a Core writes them
// ("op" first, then the kind's fields in order). Pure functions; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "protocol/json/json.h"
#include "protocol/json/json_writer.h"
#include "protocol/wire/config_summary.h"
#include "protocol/wire/core_public.h"
#include "protocol/wire/host_info.h"
#include "protocol/wire/pending_ask.h"
#include "protocol/wire/record_event.h"
#include "protocol/wire/signed_head.h"

namespace stand_in {

// Each of these writes one whole object at the writer's current place, so the caller must first
// have written a key or opened an array.
void write_json(protocol::JsonWriter& w, const protocol::ConfigSummary& config);
void write_json(protocol::JsonWriter& w, const protocol::SignedHead& head);
void write_json(protocol::JsonWriter& w, const protocol::RecordEvent& event);

// An empty config is sent as null; the key is not left out.
std::string hello_reply(const protocol::CorePublic& keys, bool paired, const std::optional<protocol::ConfigSummary>& config);
// The nonce goes out as the given text without a hex check, which lets a test offer "0g".
std::string offer_reply(const protocol::CorePublic& keys, std::string_view nonce_hex);
std::string paired_reply(std::string_view confirmation_code);
std::string configured_reply(const protocol::ConfigSummary& config);
// Repeated member names and their order survive, at every depth.
std::string status_reply(const protocol::Json& status);
std::string heads_reply(std::span<const protocol::SignedHead> heads);
std::string events_reply(std::span<const protocol::Json> events);
// Sends exactly the span given, in its order; choosing the seq range is the caller's part.
std::string record_reply(std::span<const protocol::RecordEvent> events);
std::string asks_reply(std::span<const protocol::PendingAsk> asks);
std::string hosts_reply(std::span<const protocol::HostInfo> hosts);
std::string ack_reply();
std::string error_reply(std::string_view message);

}  // namespace stand_in
