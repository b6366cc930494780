// The stand-in Core over real QUIC on loopback: the server presents the Core's
// identity key, and the device key the Core sees is the client certificate's.
#include "stand_in/loopback_core.h"

#include <gtest/gtest.h>

#include "korvend/loopback.h"
#include "korvend/quic/frame.h"
#include "protocol/crypto/ed25519.h"
#include "protocol/crypto/owner_signature.h"
#include "protocol/crypto/pairing.h"
#include "protocol/crypto/secret.h"
#include "protocol/json/json_reader.h"
#include "protocol/wire/core_public.h"
#include "protocol/wire/request.h"

namespace stand_in {
namespace {

using namespace std::chrono_literals;

// Gives each test its own Core and server and one open connection, made with the id that this Core
// holds.
class OverQuic : public ::testing::Test {
 protected:
  void SetUp() override {
    auto started = LoopbackCore::start();
    ASSERT_TRUE(started.ok()) << started.error();
    core = std::move(*started);
    auto r = loopback::run(pool, korvend::connect(node, core->server().address(), core->core().id()));
    ASSERT_TRUE(r.ok()) << r.error();
    connection = r->connection;
  }

  // Sends one request on the shared connection and parses the reply. Transport failures, the time
  // limit included, come back as the Result's failure; a reply that parses is ok whatever its op,
  // so the tests check op_of as well.
  protocol::Result<protocol::Json> ask(const protocol::Request& request,
                                       std::chrono::milliseconds limit = 5s) {
    auto frame = korvend::frame_body(protocol::request_to_json(request));
    auto body = loopback::run(pool, korvend::exchange_frame(connection, *frame, std::chrono::steady_clock::now() + limit));
    if (!body) return body.failure();
    return protocol::parse_json(std::string(body->begin(), body->end()));
  }

  static std::string op_of(const protocol::Json& reply) { return *reply.find("op")->string(); }

  // Declared first and so destroyed last, after the connection, the Core and the node.
  asio::thread_pool pool{2};
  korvend::ClientNode node = loopback::node(7);
  std::unique_ptr<LoopbackCore> core;
  korvend::Connection connection;
};

TEST_F(OverQuic, PairsWithTheCertificateKeyAndAnswersItsReads) {
  // `node` was made from the same number 7, so this derives the key that the client certificate
  // carries.
  protocol::Secret<32> device_seed(std::span<const std::uint8_t, 32>(loopback::seed_of(7)));
  const Key32 device = protocol::ed25519_public_key(device_seed);
  EXPECT_EQ(core->address_text(), "127.0.0.1:" + std::to_string(core->server().address().port()));

  auto offer = ask({protocol::PairOfferRequest{}});
  ASSERT_TRUE(offer.ok()) << offer.error();
  ASSERT_EQ(op_of(*offer), "offer");
  protocol::CorePublic keys = *protocol::from_json<protocol::CorePublic>(*offer->find("core_public"));
  protocol::Bytes nonce = *protocol::from_hex(*offer->find("nonce")->string());

  protocol::OwnerKey owner = *protocol::owner_key_from_scalar(loopback::seed_of(1));
  protocol::Secret<32> epoch(std::span<const std::uint8_t, 32>(loopback::seed_of(2)));
  // The signed transcript covers the device key, but the PairRequest does not carry it: the Core
  // gets it as client.key, which the server reads from the certificate.
  std::string signature = *protocol::sign_as_owner(owner, protocol::pair_transcript(nonce, core->core().id(), keys, device));
  auto paired = ask({protocol::PairRequest{protocol::to_hex(protocol::owner_public_key(owner)),
                                           protocol::to_hex(protocol::epoch_public_key(epoch)), signature}});
  ASSERT_TRUE(paired.ok()) << paired.error();
  ASSERT_EQ(op_of(*paired), "paired");
  EXPECT_EQ(*paired->find("confirmation_code")->string(),
            protocol::derive_confirmation_code(core->core().id(), keys, protocol::owner_public_key(owner)));

  auto status = ask({protocol::StatusRequest{}});
  ASSERT_TRUE(status.ok()) << status.error();
  EXPECT_EQ(op_of(*status), "status");
}

TEST_F(OverQuic, AHeldBackOpTimesOutWhileTheNextIsAnswered) {
  // The 400 ms hold outlasts the 150 ms limit below, so the client gives up about 250 ms before
  // the hold ends.
  core->core().with_state([](CoreState&, CoreKnobs& k) { k.faults["hello"].delay = 400ms; });
  auto held = ask({protocol::HelloRequest{}}, 150ms);
  ASSERT_FALSE(held.ok());
  EXPECT_EQ(held.error(), "request timed out");

  // The default limit of 5 s leaves room for the rest of the hold, should this request have to
  // wait behind it.
  auto next = ask({protocol::PairOfferRequest{}});
  ASSERT_TRUE(next.ok()) << next.error();
  EXPECT_EQ(op_of(*next), "offer");
  // The hello that timed out did reach the Core, and the client did not send it a second time.
  EXPECT_EQ(core->core().count("hello"), 1u);
}

}  // namespace
}  // namespace stand_in
