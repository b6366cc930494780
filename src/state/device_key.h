// The device key (device.key): the Ed25519 key that identifies this app to the
// Core, and the client node built from it for each connection sequence.
// Blocking file access; any thread.
#pragma once


#include "korvend/quic/client_node.h"
#include "protocol/crypto/ed25519.h"
#include "protocol/crypto/secret.h"
#include "protocol/result.h"
#include "src/state/data_dir.h"

namespace app {

// The common name of the device certificate.
inline constexpr const char* kDeviceCommonName = "zelk-ostrel";

struct DeviceKey {
  protocol::Secret<32> seed;       // the Ed25519 private key as kept in device.key
  protocol::Ed25519Key public_key;  // follows from the seed
};

// The key of device.key, created when missing or unusable.
protocol::Result<DeviceKey> load_device_key(const DataDir& dir);

// A new client node with the device certificate (on an event loop of its own).
protocol::Result<korvend::ClientNode> device_identity(const DataDir& dir);

}  // namespace app
