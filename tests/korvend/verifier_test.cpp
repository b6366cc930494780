#include <gtest/gtest.h>

#include "korvend/quic/ed25519_point.h"
#include "korvend/quic/identity.h"
#include "korvend/quic/tls_setup.h"
#include "korvend/quic/verifier.h"
#include "loopback.h"
#include "stand_in/quic_server.h"
#include "result_matchers.h"

namespace {

using protocol::Bytes;

Bytes header() { return Bytes(std::begin(korvend::kEd25519KeyHeader), std::end(korvend::kEd25519KeyHeader)); }

protocol::Ed25519Key valid_key() { return korvend::make_device_identity(loopback::seed_of(5), "x")->public_key; }

// y = 2 has no x on the curve.
protocol::Ed25519Key invalid_point() {
  // Coordinates are little-endian, so byte 0 alone makes y = 2 and the sign bit in byte 31 stays
  // clear.
  protocol::Ed25519Key k{};
  k[0] = 2;
  return k;
}

// Lays out prefix, header, key, suffix. Nesting one call as the suffix of another gives two
// complete header and key pairs.
Bytes with_key(Bytes prefix, const protocol::Ed25519Key& key, Bytes suffix = {}) {
  Bytes out = std::move(prefix);
  Bytes h = header();
  out.insert(out.end(), h.begin(), h.end());
  out.insert(out.end(), key.begin(), key.end());
  out.insert(out.end(), suffix.begin(), suffix.end());
  return out;
}

TEST(FindEd25519Key, ScansForExactlyOneHeaderAndAValidPoint) {
  const protocol::Ed25519Key key = valid_key();
  struct Case {
    const char* name;
    Bytes der;
    bool found;
  };
  Bytes twice = with_key({}, key, with_key({}, key));
  // One byte in front and one taken off the end leave the total as long as a whole header and key.
  // A check of length alone would pass; the search must count the 31 bytes left after the header.
  Bytes cut = with_key({0x30}, key);
  cut.pop_back();
  const Case cases[] = {
      {"shorter than the header", Bytes(11, 0x30), false},
      {"no header", Bytes(100, 0x30), false},
      {"key right after the header", with_key({}, key), true},
      {"key inside other bytes", with_key({1, 2, 3}, key, {4, 5}), true},
      {"header twice", twice, false},
      {"key cut short", cut, false},
      {"not a point", with_key({}, invalid_point()), false},
  };
  for (const Case& c : cases) {
    auto found = korvend::find_ed25519_key(c.der);
    EXPECT_EQ(found.has_value(), c.found) << c.name;
    if (c.found && found) {
      EXPECT_EQ(*found, key) << c.name;
    }
  }
}

TEST(Ed25519Point, Rfc8032Decoding) {
  protocol::Ed25519Key identity{};  // (0, 1)
  identity[0] = 1;
  EXPECT_TRUE(korvend::is_ed25519_point(identity));
  protocol::Ed25519Key negative_zero = identity;  // x = 0 with the sign bit set
  // The top bit of byte 31 selects the sign of x, and zero has no negative, so this second
  // encoding of the same point must be refused.
  negative_zero[31] |= 0x80;
  EXPECT_FALSE(korvend::is_ed25519_point(negative_zero));
  protocol::Ed25519Key p{};  // y = p = 2^255 - 19, not below p
  p.fill(0xff);
  p[0] = 0xed;
  // 0x7f in the last byte keeps the sign bit clear, so the refusal comes from y being too large.
  p[31] = 0x7f;
  EXPECT_FALSE(korvend::is_ed25519_point(p));
  protocol::Ed25519Key minus_one = p;  // y = p - 1: (0, -1), a small-order point, still decodes
  minus_one[0] = 0xec;
  EXPECT_TRUE(korvend::is_ed25519_point(minus_one));
  EXPECT_FALSE(korvend::is_ed25519_point(invalid_point()));
  EXPECT_TRUE(korvend::is_ed25519_point(valid_key()));
}

TEST(PeerCertVerifier, CertificateChecksInOrder) {
  auto core = korvend::make_device_identity(loopback::seed_of(5), "zelk-core");
  auto other = korvend::make_device_identity(loopback::seed_of(6), "zelk-core");
  ASSERT_TRUE(core.ok() && other.ok());
  protocol::Ed25519Key late_diff = core->public_key;
  // Flipping byte 20 leaves the first 8 alone. The error shows 8 bytes of each key, so both sides
  // read the same though the whole keys differ.
  late_diff[20] ^= 0xff;
  const std::string core8 = protocol::to_hex(std::span(core->public_key.data(), 8));
  const std::string other8 = protocol::to_hex(std::span(other->public_key.data(), 8));
  // Signed by `other`, the header only before core's key.
  auto long_form = stand_in::impostor_certificate(*other, stand_in::Certificate::long_form_key, core->public_key);
  // A plain header search in these two certificates would find core's key, which also matches the
  // pin, though other signed them. Refusal is expected with the pin and without it.
  auto null_parameters =
      stand_in::impostor_certificate(*other, stand_in::Certificate::null_key_parameters, core->public_key);
  ASSERT_TRUE(long_form.ok() && null_parameters.ok());
  struct Case {
    const char* name;
    std::optional<protocol::Ed25519Key> expected;
    Bytes end_entity;
    std::vector<Bytes> intermediates;
    std::string failure;  // empty: accepted
  };
  // The row with no key and a pin could fail on either count and must report the missing key,
  // which fixes the order of those two checks.
  const Case cases[] = {
      {"unpinned", std::nullopt, core->cert_der, {}, ""},
      {"pinned right", core->public_key, core->cert_der, {}, ""},
      {"intermediate beats a good certificate", core->public_key, core->cert_der, {other->cert_der},
       "certificates are self-standing"},
      {"no key", std::nullopt, Bytes(64, 0x30), {}, "certificate does not carry one Ed25519 key"},
      {"no key before pin", core->public_key, Bytes(64, 0x30), {}, "certificate does not carry one Ed25519 key"},
      {"other key", core->public_key, other->cert_der, {},
       "peer presented " + other8 + " but " + core8 + " was expected"},
      {"differs after byte 8", late_diff, core->cert_der, {},
       "peer presented " + core8 + " but " + core8 + " was expected"},
      {"key info in long form", core->public_key, *long_form, {}, "certificate does not carry one Ed25519 key"},
      {"key info in long form, unpinned", std::nullopt, *long_form, {}, "certificate does not carry one Ed25519 key"},
      {"NULL key parameters", core->public_key, *null_parameters, {}, "certificate does not carry one Ed25519 key"},
      {"NULL key parameters, unpinned", std::nullopt, *null_parameters, {},
       "certificate does not carry one Ed25519 key"},
  };
  for (const Case& c : cases) {
    korvend::PeerCertVerifier v{c.expected, korvend::crypto_provider()->signature_algorithms};
    auto st = korvend::check_peer_certificate(v, c.end_entity, c.intermediates);
    // A streamed message is evaluated when the check fails, so error() is not called on an
    // accepted result. The other branch substitutes a text of its own for the same reason.
    if (c.failure.empty())
      EXPECT_TRUE(st.ok()) << c.name << ": " << st.error();
    else
      EXPECT_EQ(st.ok() ? std::string("accepted") : st.error(), c.failure) << c.name;
  }
}

TEST(PeerCertVerifier, SignatureRules) {
  korvend::PeerCertVerifier v{std::nullopt, korvend::crypto_provider()->signature_algorithms};
  EXPECT_THAT(korvend::check_tls12_signature(), FailsWith("TLS 1.2 is not accepted"));
  EXPECT_TRUE(korvend::check_tls13_signature(v, GNUTLS_SIGN_EDDSA_ED25519).ok());
  for (auto scheme : {GNUTLS_SIGN_ECDSA_SECP256R1_SHA256, GNUTLS_SIGN_RSA_PSS_RSAE_SHA256, GNUTLS_SIGN_EDDSA_ED448})
    EXPECT_THAT(korvend::check_tls13_signature(v, scheme), FailsWith("only Ed25519 handshakes are accepted"));
  EXPECT_EQ(korvend::signature_schemes(), std::vector<gnutls_sign_algorithm_t>{GNUTLS_SIGN_EDDSA_ED25519});
  // rfind with position 0 is a prefix test, which leaves the contents of the algorithm list open.
  EXPECT_EQ(korvend::debug_text(v).rfind("PeerCertVerifier { expected: None, algorithms: [", 0), 0u);
  protocol::Ed25519Key k{};
  k[0] = 7;
  v.expected = k;
  EXPECT_EQ(korvend::debug_text(v).rfind("PeerCertVerifier { expected: Some([7, 0, 0,", 0), 0u);
}

}  // namespace
