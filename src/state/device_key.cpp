/*
 * Both functions start from the same seed file through load_or_create_key, so whichever runs first
 * creates the key and the other finds it. One returns the raw key pair, the other wraps the seed
 * in a certificate identity and a client node.
 */
#include "src/state/device_key.h"

#include "korvend/quic/identity.h"
#include "protocol/crypto/ed25519.h"
#include "src/state/key_file.h"
#include "src/state/data_dir.h"

namespace app {

protocol::Result<DeviceKey> load_device_key(const DataDir& dir) {
  protocol::Result<protocol::Secret<32>> seed = load_or_create_key(dir, kDeviceKeyFile);
  if (!seed) return seed.failure();
  return DeviceKey{*seed, protocol::ed25519_public_key(*seed)};
}

protocol::Result<korvend::ClientNode> device_identity(const DataDir& dir) {
  protocol::Result<protocol::Secret<32>> seed = load_or_create_key(dir, kDeviceKeyFile);
  if (!seed) return seed.failure();
  protocol::Result<korvend::DeviceIdentity> identity = korvend::make_device_identity(seed->span(), kDeviceCommonName);
  if (!identity) return identity.failure();
  return korvend::make_client_node(std::move(identity).value());
}

}  // namespace app
