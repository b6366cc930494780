#include "stand_in/core_state.h"

#include <sodium.h>

#include "protocol/crypto/ed25519.h"

namespace stand_in {

CoreKeys make_core_keys() {
  CoreKeys keys;
  randombytes_buf(keys.identity_seed.data(), keys.identity_seed.size());
  randombytes_buf(keys.head_ed25519_seed.data(), keys.head_ed25519_seed.size());
  keys.head_ml_dsa_65 = protocol::ml_dsa_65_keygen();
  return keys;
}

Key32 core_id(const CoreKeys& keys) { return protocol::ed25519_public_key(keys.identity_seed); }

protocol::CorePublic head_public(const CoreKeys& keys) {
  protocol::Ed25519Key ed25519 = protocol::ed25519_public_key(keys.head_ed25519_seed);
  return protocol::CorePublic{protocol::Bytes(ed25519.begin(), ed25519.end()), keys.head_ml_dsa_65.public_key};
}

protocol::ConfigSummary default_config() {
  protocol::ConfigSummary config;
  config.name = "lab";
  config.firewall = "dry_run";
  return config;
}

protocol::HostInfo make_host(std::string_view id, std::string_view hostname, std::string_view address,
                             std::string_view hwid) {
  protocol::HostInfo host;
  host.id = id;
  // The fingerprint is the id's first 16 characters; a shorter id is used whole.
  host.fingerprint = std::string(id.substr(0, 16));
  host.address = address;
  host.hostname = hostname;
  host.os = "linux";
  host.connected = true;
  host.last_seen_ms = 1'700'000'000'000;
  host.hwid = hwid;
  host.mac = protocol::parse_mac("3c:22:fb:01:02:03");
  // The interface repeats the host's own address, so the parse above must have succeeded before it
  // is dereferenced.
  host.nics.push_back(protocol::Nic{"eth0", *host.mac, false});
  return host;
}

void add_record_events(CoreState& state, std::size_t count, std::uint64_t first_timestamp_ms) {
  for (std::size_t i = 0; i < count; ++i) {
    // Numbering goes on from the present size: with 5 entries held, the next has n 5 and the first
    // time stamp plus 5.
    std::size_t seq = state.record.size();
    state.record.push_back(RecordEntry{
        .timestamp_ms = first_timestamp_ms + seq,
        .kind = 4,
        .plaintext = R"({"tool":"bash","decision":"allow","n":)" + std::to_string(seq) + "}",
        .sealed_to_other_key = false,
        .payload_hex = std::nullopt,
    });
  }
}

}  // namespace stand_in
