/*
 * Answers requests from the state held under mu_ and can fail on demand. handle() parses the text
 * before it takes the lock, then records the request, applies the fault set for its op, and
 * otherwise passes it to answer(). There, hello, offer and pair requests come before the check
 * that the client is the paired device; everything else comes after it. A client must ask for an
 * offer before it pairs, since the signed transcript is built from the nonce kept for its device
 * key. Heads, status and with_state() share the list made by listed_heads(), which rests on
 * sealed_record() and is rebuilt only when its key changes.
 */
#include "stand_in/core.h"

#include <sodium.h>

#include <algorithm>

#include "stand_in/core_replies.h"
#include "protocol/crypto/head_verification.h"
#include "protocol/crypto/owner_signature.h"
#include "protocol/crypto/pairing.h"
#include "protocol/crypto/sha256.h"
#include "protocol/json/json_reader.h"
#include "protocol/wire/severity.h"

namespace stand_in {
namespace {

using protocol::Bytes;
using protocol::Json;

constexpr std::string_view kOnlyPairedReads = "only the paired ostrel may read this Core";
constexpr std::string_view kOnlyPairedOrders = "only the paired ostrel may give this Core orders";
constexpr std::string_view kNotPaired = "this Core is not paired";
constexpr std::string_view kBadSignature = "the owner signature does not verify";
constexpr std::string_view kNoSuchHost = "no such host";

// Only the public half is returned. The secret half goes out of scope here, so this code keeps
// nothing that could open what is sealed to the key.
Key32 random_key() {
  protocol::Secret<32> secret;
  randombytes_buf(secret.data(), secret.size());
  return protocol::epoch_public_key(secret);
}

// `size` counts decoded bytes, so 32 asks for 64 hex digits. Text that is not hex and text of the
// wrong length both give nullopt, and callers cannot tell them apart.
std::optional<Bytes> hex_of_size(std::string_view text, std::size_t size) {
  protocol::Result<Bytes> bytes = protocol::from_hex(text);
  if (!bytes || bytes->size() != size) return std::nullopt;
  return std::move(bytes).value();
}

// A signature that is not hex counts as one that does not verify. Only owner_public is read from
// `pairing`, so the pair request can pass one that is not stored yet.
bool owner_signed(const Pairing& pairing, const Bytes& payload, std::string_view signature_hex) {
  protocol::Result<Bytes> der = protocol::from_hex(signature_hex);
  return der && protocol::owner_signature_verifies(pairing.owner_public, payload, *der);
}

// The host whose id (or, with `by_address`, address) is `key`.
protocol::HostInfo* find_host(std::vector<protocol::HostInfo>& hosts, std::string_view key, bool by_address) {
  for (protocol::HostInfo& host : hosts) {
    // The pointer leads into `hosts`, so it holds only until the vector changes. answer() uses it
    // at once, with mu_ still held.
    if (host.id == key || (by_address && host.address == key)) return &host;
  }
  return nullptr;
}

// The Core's label of its back end: the kind, and the router's address after it.
std::string firewall_label(const protocol::FirewallConfig& firewall) {
  switch (firewall.kind) {
    case protocol::FirewallKind::mikrotik: return "mikrotik " + firewall.url;
    case protocol::FirewallKind::openwrt: return "openwrt " + firewall.url;
    default: return "dry_run";
  }
}

// Flips one bit and keeps the length, so the signature still looks whole but has changed. A second
// call on the same bytes restores them.
void break_signature(Bytes& signature) {
  if (signature.empty()) return;
  signature[0] ^= 0x01;
}

}  // namespace

// The id is computed from the member keys_, not from the parameter, which has been moved from by
// then. This relies on keys_ being declared before id_.
Core::Core(CoreKeys keys) : keys_(std::move(keys)), id_(core_id(keys_)), unpaired_epoch_(random_key()) {}

std::string Core::id_hex() const { return protocol::to_hex(id_); }

std::string Core::handle(std::string_view request_json, const Key32& device) {
  Received received{.op = {}, .text = std::string(request_json), .device = device, .request = std::nullopt};
  std::string refusal;
  protocol::Result<Json> message = protocol::parse_json(request_json);
  if (!message) {
    refusal = "malformed request: " + message.error();
  } else {
    protocol::Result<protocol::Request> request = read_request(*message);
    if (request) {
      // The op name is taken before the request is moved out of the result on the next line.
      received.op = std::string(protocol::request_op_name(*request));
      received.request = std::move(request).value();
    } else {
      refusal = request.error();
    }
  }

  korvend::MutexLock lock(mu_);
  // Recorded before any fault or check, so received() and count() also show requests that are
  // refused, and a test can see a request while its delay is still running.
  received_.push_back(received);
  if (!received.request) return error_reply(refusal);

  // A copy, because the wait below releases the lock and with_state() may change the faults
  // meanwhile.
  OpFault fault;
  if (auto it = knobs_.faults.find(received.op); it != knobs_.faults.end()) fault = it->second;
  if (fault.delay.count() > 0) {
    // The deadline is fixed once, so waking early does not lengthen the delay. The loop ends at
    // the deadline or as soon as stop_waiting_ is set.
    const auto until = std::chrono::steady_clock::now() + fault.delay;
    while (!stop_waiting_ && lock.wait_until(wake_, until)) {
    }
  }
  // An error wins over a canned reply. Both skip answer(), so a faulted pair request, for example,
  // leaves the pairing as it was. A fault with only a delay goes on to answer(), which sees the
  // state as it is after the wait.
  if (fault.error) return error_reply(*fault.error);
  if (fault.reply) return *fault.reply;
  return answer(*received.request, device);
}

void Core::stop_waiting() {
  {
    // The flag is set under the lock so that a handle() call that has just tested it, but does not
    // wait yet, cannot miss the notification.
    korvend::MutexLock lock(mu_);
    stop_waiting_ = true;
  }
  wake_.notify_all();
}

std::vector<Received> Core::received() const {
  korvend::MutexLock lock(mu_);
  return received_;
}

// An empty `op` counts the texts that could not be read as requests.
std::size_t Core::count(std::string_view op) const {
  korvend::MutexLock lock(mu_);
  return std::count_if(received_.begin(), received_.end(), [&](const Received& r) { return r.op == op; });
}

std::vector<protocol::SignedHead> Core::heads() {
  korvend::MutexLock lock(mu_);
  return listed_heads();
}

std::vector<protocol::RecordEvent> Core::record_events() {
  korvend::MutexLock lock(mu_);
  return sealed_record().events();
}

// Before pairing the record is sealed to unpaired_epoch_, afterwards to the owner's epoch key; the
// first call after a pairing passes the new key. The reference leads to sealed_, so use it only
// while mu_ is held.
const SealedRecord& Core::sealed_record() {
  sealed_.update(state_.record, state_.pairing ? state_.pairing->epoch_public : unpaired_epoch_, keys_,
                 state_.heads_signed_from);
  return sealed_;
}

const std::vector<protocol::SignedHead>& Core::listed_heads() {
  const SealedRecord& sealed = sealed_record();
  // The key holds all that the list depends on. A head_every of 0 is taken as 1, which also keeps
  // the remainder below from dividing by zero.
  ListedKey key{sealed.version(), std::max<std::uint64_t>(state_.head_every, 1), state_.signed_anew};
  if (listed_key_ && *listed_key_ == key) return listed_;
  listed_.clear();
  for (const protocol::SignedHead& head : sealed.heads()) {
    // Seqs start at 0, so with head_every 4 the heads listed are those of seqs 3, 7 and 11.
    if ((head.seq + 1) % key.head_every == 0) listed_.push_back(head);
  }
  // Heads signed anew go at the end and do not replace the first ones, so the list may repeat a
  // seq and is not sorted: 3, 7, then 3 again. A seq the record has not reached is skipped until
  // it does.
  for (const CoreState::SignedAnew& anew : state_.signed_anew) {
    if (anew.seq >= sealed.heads().size()) continue;
    protocol::SignedHead head = sealed.heads()[anew.seq];
    head.timestamp_ms += 1;  // signed later
    protocol::sign_head(head, keys_.head_ed25519_seed, keys_.head_ml_dsa_65.secret_key);
    // Broken only after signing, since signing would overwrite the damage. The ML-DSA signature
    // stays good.
    if (anew.broken) break_signature(head.ed25519_sig);
    listed_.push_back(std::move(head));
  }
  listed_key_ = std::move(key);
  // Tells the heads request that its kept reply text is out of date.
  ++listed_version_;
  return listed_;
}

std::uint64_t Core::recorded_events() const {
  // The record holds at least the events listed: the newest's seq is below its length.
  std::uint64_t count = state_.record.size();
  if (!state_.events.empty()) {
    const protocol::Json* seq = state_.events.back().find("seq");
    // If the last event has seq 41, the count is at least 42 even when the record holds fewer. A
    // seq that is absent or not an unsigned 64-bit value leaves the record's size as the count.
    if (const auto* n = seq ? std::get_if<std::uint64_t>(&seq->value) : nullptr) count = std::max(count, *n + 1);
  }
  return count;
}

// The last signed seq comes from the listed heads, so it may trail the events: with 10 events,
// head_every 4 and none signed anew, it is 7. With no head listed, both head fields are null.
protocol::Json Core::own_status() {
  const protocol::ConfigSummary& config = state_.config;
  const std::vector<protocol::SignedHead>& heads = listed_heads();
  protocol::Json last_signed = nullptr;
  protocol::Json head = nullptr;
  if (!heads.empty()) {
    last_signed = protocol::Json(heads.back().seq);
    head = protocol::to_hex(heads.back().head);
  }
  return protocol::JsonObject{
      {"paired", state_.pairing.has_value()},
      {"name", config.name},
      {"firewall", config.firewall},
      {"thresholds", protocol::JsonObject{{"ask_from", protocol::severity_wire_name(config.thresholds.ask_from)},
                                          {"deny_from", protocol::severity_wire_name(config.thresholds.deny_from)}}},
      {"events", protocol::Json(recorded_events())},
      {"last_signed_seq", last_signed},
      {"head", head},
  };
}

std::string Core::answer(const protocol::Request& message, const Key32& device) {
  const auto& request = message.op;
  const protocol::CorePublic head_keys = head_public(keys_);

  if (std::holds_alternative<protocol::HelloRequest>(request)) {
    std::optional<protocol::ConfigSummary> config;
    if (state_.hello_with_config) config = state_.config;
    return hello_reply(head_keys, state_.pairing.has_value(), config);
  }

  if (std::holds_alternative<protocol::PairOfferRequest>(request)) {
    // The knobs change a copy. The pair request below still uses head_keys, so a signature over a
    // transcript with the altered keys is refused.
    protocol::CorePublic offered = head_keys;
    if (knobs_.offered_ed25519) offered.ed25519 = *knobs_.offered_ed25519;
    if (knobs_.offered_ml_dsa_65) offered.ml_dsa_65 = *knobs_.offered_ml_dsa_65;
    Bytes nonce(32);
    randombytes_buf(nonce.data(), nonce.size());
    std::string nonce_hex = protocol::to_hex(nonce);
    if (knobs_.nonce_hex) {
      nonce_hex = *knobs_.nonce_hex;
      protocol::Result<Bytes> decoded = protocol::from_hex(nonce_hex);
      // The nonce kept must match the text sent, so it is decoded from the knob. Text that is not
      // hex is still sent as it stands, with an empty nonce kept.
      nonce = decoded ? *decoded : Bytes();
    }
    // A new offer replaces the device's earlier one, so only the latest nonce can be used to pair.
    offered_nonces_[device] = nonce;
    return offer_reply(offered, nonce_hex);
  }

  if (const auto* pair = std::get_if<protocol::PairRequest>(&request)) {
    auto offer = offered_nonces_.find(device);
    if (offer == offered_nonces_.end()) return error_reply("ask for a pairing offer first");
    std::optional<Bytes> owner = hex_of_size(pair->owner_public, 33);
    if (!owner) return error_reply("bad owner public key");
    std::optional<Bytes> epoch = hex_of_size(pair->epoch_public, 32);
    if (!epoch) return error_reply("bad epoch public key");
    // The same owner may pair again, with another device or epoch key; the new pairing then
    // replaces the old one.
    if (state_.pairing && state_.pairing->owner_public != *owner) {
      return error_reply("this Core is already paired with another owner");
    }
    Pairing pairing{.owner_public = *owner, .epoch_public = {}, .device = device};
    std::copy(epoch->begin(), epoch->end(), pairing.epoch_public.begin());
    Bytes transcript = protocol::pair_transcript(offer->second, id_, head_keys, device);
    // Nothing has been stored yet, so a bad signature leaves both the old pairing and the offer in
    // place, and the client may try again with the same nonce.
    if (!owner_signed(pairing, transcript, pair->signature)) return error_reply(kBadSignature);

    // An offer pairs once: sending the same pair request again finds no nonce.
    offered_nonces_.erase(offer);
    state_.pairing = pairing;
    std::string code = protocol::derive_confirmation_code(id_, head_keys, *owner);
    // The knob changes only the code in the reply; the pairing is already stored.
    return paired_reply(knobs_.confirmation_code ? *knobs_.confirmation_code : code);
  }

  // Everything below is for the paired ostrel only.
  if (!state_.pairing) return error_reply(kNotPaired);
  const Pairing& pairing = *state_.pairing;
  // Decides only the wording of the refusal; reads and orders face the same device check.
  const bool order = std::holds_alternative<protocol::ConfigureRequest>(request) ||
                     std::holds_alternative<protocol::ReleaseRequest>(request) ||
                     std::holds_alternative<protocol::OpenRecordRequest>(request) ||
                     std::holds_alternative<protocol::AnswerRequest>(request) ||
                     std::holds_alternative<protocol::IdentifyRequest>(request) ||
                     std::holds_alternative<protocol::ApproveHostRequest>(request);
  if (device != pairing.device) return error_reply(order ? kOnlyPairedOrders : kOnlyPairedReads);

  if (std::holds_alternative<protocol::StatusRequest>(request)) {
    // The hook runs before the reply is made, so its changes to the state show in this reply. It
    // runs with mu_ held and must not call back into this object.
    if (knobs_.on_status) knobs_.on_status(state_);
    return status_reply(state_.status_from_state ? own_status() : state_.status);
  }
  if (const auto* events = std::get_if<protocol::EventsRequest>(&request)) {
    if (!events->since) return events_reply(state_.events);
    // `since` asks for the events whose seq lies above it.
    std::vector<protocol::Json> out;
    for (const protocol::Json& event : state_.events) {
      const protocol::Json* seq = event.find("seq");
      const auto* n = seq ? std::get_if<std::uint64_t>(&seq->value) : nullptr;
      // With `since` 5 the first event given is seq 6. Events without an unsigned seq are left out
      // here, though a request without `since` returns them.
      if (n && *n > *events->since) out.push_back(event);
    }
    return events_reply(out);
  }
  if (std::holds_alternative<protocol::HostsRequest>(request)) return hosts_reply(state_.hosts);
  if (std::holds_alternative<protocol::PendingAsksRequest>(request)) return asks_reply(state_.asks);

  if (const auto* heads = std::get_if<protocol::HeadsRequest>(&request)) {
    // Dashboards ask for every head on every poll: the text is kept until something
    // changes. `since` asks for the heads above that seq.
    const std::vector<protocol::SignedHead>& listed = listed_heads();
    // listed_heads() must run before this line, as it may raise listed_version_. The knob sets are
    // part of the key because they change the text too.
    HeadsReplyKey key{listed_version_, heads->since, knobs_.bad_ed25519_heads, knobs_.bad_ml_dsa_heads};
    if (heads_reply_key_ && *heads_reply_key_ == key) return heads_reply_text_;
    std::vector<protocol::SignedHead> out;
    for (const protocol::SignedHead& head : listed) {
      if (!heads->since || head.seq > *heads->since) out.push_back(head);
    }
    // The indexes are positions in this reply, not seqs: with heads 3, 7 and 11 and `since` 7,
    // index 0 is seq 11. `out` holds copies, so the signatures in listed_ stay intact.
    for (std::size_t i : knobs_.bad_ed25519_heads) {
      if (i < out.size()) break_signature(out[i].ed25519_sig);
    }
    for (std::size_t i : knobs_.bad_ml_dsa_heads) {
      if (i < out.size()) break_signature(out[i].ml_dsa_65_sig);
    }
    heads_reply_key_ = std::move(key);
    heads_reply_text_ = heads_reply(out);
    return heads_reply_text_;
  }

  if (const auto* open = std::get_if<protocol::OpenRecordRequest>(&request)) {
    Bytes payload = protocol::open_record_payload(open->from_seq, open->to_seq, open->timestamp_ms);
    if (!owner_signed(pairing, payload, open->signature)) return error_reply(kBadSignature);
    if (knobs_.on_record) {
      // The hook sees only requests whose signature verified. When it returns nothing, the normal
      // reply follows.
      if (std::optional<std::string> instead = knobs_.on_record(open->from_seq, open->to_seq)) return *instead;
    }
    std::vector<protocol::RecordEvent> out;
    for (const protocol::RecordEvent& event : sealed_record().events()) {
      // Both ends are included: from 2 to 4 gives seqs 2, 3 and 4.
      if (event.seq < open->from_seq || event.seq > open->to_seq) continue;
      if (knobs_.record_drop_seq && event.seq == *knobs_.record_drop_seq) continue;
      out.push_back(event);
    }
    // Changes the first event of the reply only, in a copy; the sealed record keeps its timestamp.
    if (knobs_.record_altered && !out.empty()) out.front().timestamp_ms += 1;
    return record_reply(out);
  }

  if (const auto* answer = std::get_if<protocol::AnswerRequest>(&request)) {
    if (!owner_signed(pairing, protocol::answer_payload(answer->id, answer->allow), answer->signature)) {
      return error_reply(kBadSignature);
    }
    auto it = std::find_if(state_.asks.begin(), state_.asks.end(),
                           [&](const protocol::PendingAsk& ask) { return ask.id == answer->id; });
    if (it == state_.asks.end()) return error_reply("no such ask");
    // An ask can be answered once; a second answer to the same id gets "no such ask". Whether it
    // was allowed is not kept in the state, only in the received request.
    state_.asks.erase(it);
    return ack_reply();
  }

  if (const auto* release = std::get_if<protocol::ReleaseRequest>(&request)) {
    if (!owner_signed(pairing, protocol::release_payload(release->host, release->timestamp_ms), release->signature)) {
      return error_reply(kBadSignature);
    }
    // A release may name the host by id or by address; the requests below accept only the id.
    protocol::HostInfo* host = find_host(state_.hosts, release->host, true);
    if (host == nullptr) return error_reply(kNoSuchHost);
    host->contained = false;
    return ack_reply();
  }

  if (const auto* identify = std::get_if<protocol::IdentifyRequest>(&request)) {
    if (find_host(state_.hosts, identify->host, false) == nullptr) return error_reply(kNoSuchHost);
    return ack_reply();
  }

  if (const auto* approve = std::get_if<protocol::ApproveHostRequest>(&request)) {
    const protocol::Approval& approval = approve->approval;
    std::optional<Bytes> core = hex_of_size(approval.core, 32);
    // Ties the approval to this Core, so one signed for another is refused even when the owner is
    // the same.
    if (!core || !std::equal(core->begin(), core->end(), id_.begin())) {
      return error_reply("the approval is for another Core");
    }
    std::optional<Bytes> host_id = hex_of_size(approval.host, 32);
    if (!host_id) return error_reply("bad host id");
    // The fixed-size spans need exactly 32 bytes, which hex_of_size() has ensured for both ids.
    Bytes payload = protocol::approve_host_payload(std::span<const std::uint8_t, 32>(core->data(), 32),
                                                   std::span<const std::uint8_t, 32>(host_id->data(), 32),
                                                   approval.hwid, approval.timestamp_ms);
    if (!owner_signed(pairing, payload, approval.signature)) return error_reply(kBadSignature);
    protocol::HostInfo* host = find_host(state_.hosts, approval.host, false);
    if (host == nullptr) return error_reply(kNoSuchHost);
    host->approved = true;
    return ack_reply();
  }

  const auto* configure = std::get_if<protocol::ConfigureRequest>(&request);
  if (configure == nullptr) return error_reply("unknown request");  // read_request gives no other op
  const protocol::ConfigUpdate& update = configure->config;
  if (!owner_signed(pairing, protocol::configure_payload(update), configure->signature)) {
    return error_reply(kBadSignature);
  }
  // Updates form a chain: at version 4 only version 5 is accepted, and its `prev` must be the hash
  // stored with version 4. Sending an applied update again therefore fails here.
  if (update.version != state_.config.version + 1) {
    return error_reply("the configuration version must be " + std::to_string(state_.config.version + 1));
  }
  if (update.prev != state_.config.hash) return error_reply("the configuration does not follow the current one");
  protocol::ConfigSummary& config = state_.config;
  config.name = update.name;
  config.firewall = firewall_label(update.firewall);
  config.version = update.version;
  // This hash is what the next update must carry as `prev`.
  config.hash = protocol::to_hex(protocol::sha256(protocol::config_update_json(update)));
  config.enterprise_signer = update.enterprise_signer;
  config.thresholds = update.thresholds;
  // The knob renames only this copy, so the reply can differ from the configuration that was
  // stored.
  protocol::ConfigSummary confirmed = config;
  if (knobs_.configured_name) confirmed.name = *knobs_.configured_name;
  return configured_reply(confirmed);
}

}  // namespace stand_in
