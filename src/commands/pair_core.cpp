// pair_core: makes this app the owner's app of the chosen Core. Connects with the
// Core id pinned, takes the offered head keys and nonce, proves the owner key over
// the pairing transcript, hands over the epoch key, and compares the Core's
// confirmation code with its own. Only when they match are pinned.json and
// core.json written and the pairing connection cached in the Link.
#include <atomic>

#include "korvend/quic/connection.h"
#include "korvend/quic/fingerprint.h"
#include "protocol/crypto/owner_signature.h"
#include "protocol/crypto/ml_dsa_65.h"
#include "protocol/crypto/pairing.h"
#include "protocol/wire/response.h"
#include "src/commands/send_request.h"
#include "src/commands/commands.h"
#include "src/failure_texts.h"
#include "src/commands/link.h"
#include "src/commands/pair_result.h"
#include "src/state/core_address.h"
#include "src/state/core_id.h"
#include "src/state/data_dir.h"
#include "src/state/device_key.h"
#include "src/state/key_file.h"
#include "src/state/owner_key.h"
#include "src/state/pinned.h"
#include "src/state/remembered.h"
#include "src/state/state_file.h"

namespace app {
namespace {

constexpr std::size_t kEd25519KeySize = 32;

// One pairing at a time in this process: two at once would both find no
// pinned.json and then write the two files over each other.
std::atomic<bool> pairing_under_way{false};

struct PairingTurn {
  bool taken = !pairing_under_way.exchange(true);
  ~PairingTurn() {
    if (taken) pairing_under_way.store(false);
  }
};

}  // namespace

asio::awaitable<CommandResult> pair_core(App app, Link& link, std::string id, std::string address) {
  protocol::Result<DataDir> dir = data_dir(app.identifier);
  if (!dir) co_return dir.failure();
  PairingTurn turn;
  if (!turn.taken) co_return protocol::fail(std::string(kPairingUnderWay));
  if (load_pinned(*dir)) co_return protocol::fail(std::string(kAlreadyPaired));
  protocol::Result<protocol::Ed25519Key> core_id = parse_core_id(id);
  if (!core_id) co_return core_id.failure();
  std::optional<asio::ip::udp::endpoint> target = parse_socket_address(address);
  if (!target) co_return protocol::fail(std::string(kBadAddress));

  protocol::Result<DeviceKey> device_key = load_device_key(*dir);
  if (!device_key) co_return device_key.failure();

  protocol::Result<korvend::Connected> connected = protocol::fail("");
  {
    protocol::Result<korvend::ClientNode> node = device_identity(*dir);
    if (!node) co_return node.failure();
    connected = co_await korvend::connect(*node, *target, *core_id);
  }  // the node goes; the connection keeps working without it
  if (!connected) co_return connected.failure();
  korvend::Connection connection = std::move(connected->connection);

  const protocol::Request offer_request{protocol::PairOfferRequest{}};
  protocol::Result<protocol::OfferReply> offer =
      expect_reply<protocol::OfferReply>(co_await send_request(connection, offer_request));
  if (!offer) co_return offer.failure();
  const protocol::CorePublic offered = offer->core_public;
  if (offered.ed25519.size() != kEd25519KeySize || offered.ml_dsa_65.size() != protocol::kMlDsa65PublicKeySize)
    co_return protocol::fail(std::string(kMalformedHeadKeys));
  protocol::Result<protocol::Bytes> nonce = protocol::from_hex(offer->nonce);
  if (!nonce) co_return protocol::fail(std::string(kBadNonce));

  protocol::Result<protocol::OwnerKey> owner = load_owner_key(*dir);
  if (!owner) co_return owner.failure();
  protocol::Result<protocol::Secret<32>> epoch = load_or_create_key(*dir, kEpochKeyFile);
  if (!epoch) co_return epoch.failure();

  const protocol::Bytes transcript = protocol::pair_transcript(*nonce, *core_id, offered, device_key->public_key);
  protocol::Result<std::string> signature = protocol::sign_as_owner(*owner, transcript);
  if (!signature) co_return signature.failure();
  const std::array<std::uint8_t, 33> owner_public = protocol::owner_public_key(*owner);
  const protocol::Request pair_request{protocol::PairRequest{
      protocol::to_hex(owner_public), protocol::to_hex(protocol::epoch_public_key(*epoch)), std::move(*signature)}};
  protocol::Result<protocol::PairedReply> paired =
      expect_reply<protocol::PairedReply>(co_await send_request(connection, pair_request));
  if (!paired) co_return paired.failure();

  std::string code = protocol::derive_confirmation_code(*core_id, offered, owner_public);
  if (paired->confirmation_code != code)
    co_return protocol::fail(std::string(kCodesDiffer));

  {
    // The two files and the Link change together under its lock: a forget_core
    // meanwhile comes wholly before or wholly after them.
    LinkGuard held = co_await link.lock();
    if (protocol::Status saved = save_pinned(*dir, offered); !saved) co_return saved.failure();
    if (protocol::Status saved = save_remembered(*dir, Remembered{id, address, std::nullopt}); !saved) {
      // Half a pairing would leave the app reporting no Core yet refusing to pair:
      // take the keys back so that the owner can simply try again.
      remove_state_file(*dir, kPinnedFile);
      co_return saved.failure();
    }
    held.slot() = std::move(connection);
    link.forget_kept();
  }
  co_return pair_result_to_json(PairResult{std::move(code), korvend::key_fingerprint(*core_id)});
}

}  // namespace app
