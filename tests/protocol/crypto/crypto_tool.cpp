// Command-line access to the protocol cryptography for the cross-check against an
// independent implementation. Every argument and output is lowercase hexadecimal
// unless said otherwise; one operation per run.
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "protocol/bytes.h"
#include "protocol/crypto/ed25519.h"
#include "protocol/crypto/head_verification.h"
#include "protocol/crypto/ml_dsa_65.h"
#include "protocol/crypto/owner_signature.h"
#include "protocol/crypto/pairing.h"
#include "protocol/crypto/record_chain.h"
#include "protocol/crypto/sealed_payload.h"

namespace {

using namespace protocol;

// Decodes one hex argument or ends the process with status 2, so callers need no failure path. An
// empty argument is valid and gives empty bytes.
Bytes arg_bytes(const char* text) {
  auto bytes = from_hex(text);
  if (!bytes.ok()) {
    std::cerr << "bad hex argument: " << bytes.error() << "\n";
    std::exit(2);
  }
  return *bytes;
}

// Adds an exact length to arg_bytes. The size test must come before the copy, which would
// otherwise run past the end of the array.
template <std::size_t N>
std::array<std::uint8_t, N> arg_fixed(const char* text) {
  Bytes bytes = arg_bytes(text);
  if (bytes.size() != N) {
    std::cerr << "argument must be " << N << " bytes\n";
    std::exit(2);
  }
  std::array<std::uint8_t, N> out;
  std::copy(bytes.begin(), bytes.end(), out.begin());
  return out;
}

template <std::size_t N>
Secret<N> arg_secret(const char* text) {
  // The array is a temporary that lives until the end of this return expression, so the span is
  // valid while the constructor runs.
  return Secret<N>(std::span<const std::uint8_t, N>(arg_fixed<N>(text)));
}

// A scalar that is well-formed hex but refused as a key is reported on stdout with status 1,
// unlike the malformed arguments above, which go to stderr with status 2.
OwnerKey arg_owner_key(const char* text) {
  auto key = owner_key_from_scalar(arg_fixed<32>(text));
  if (!key.ok()) {
    std::cout << key.error() << "\n";
    std::exit(1);
  }
  return *key;
}

// Returns the status instead of exiting, so main can return it and need() can pass it to exit.
int usage() {
  std::cerr << "usage: protocol_crypto_tool OPERATION ARGS...\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return usage();
  std::string op = argv[1];
  // Operands only: a[0] is the first argument after the operation name.
  std::vector<const char*> a(argv + 2, argv + argc);
  // Must run before an operation indexes a, since a[i] is not bounds-checked. It asks for the
  // exact count, so surplus arguments are refused too.
  auto need = [&](std::size_t n) {
    if (a.size() != n) std::exit(usage());
  };

  if (op == "owner-public") {  // scalar
    need(1);
    std::cout << to_hex(owner_public_key(arg_owner_key(a[0]))) << "\n";
  } else if (op == "sign-owner") {  // scalar message
    need(2);
    auto signature = sign_as_owner(arg_owner_key(a[0]), arg_bytes(a[1]));
    // The signature is printed as it comes, without to_hex. A signing failure prints its text on
    // the same stream, and the exit status stays 0.
    std::cout << (signature.ok() ? *signature : signature.error()) << "\n";
  } else if (op == "verify-owner") {  // compressed-public message der
    need(3);
    std::cout << owner_signature_verifies(arg_bytes(a[0]), arg_bytes(a[1]), arg_bytes(a[2])) << "\n";
  } else if (op == "ed25519-public") {  // private
    need(1);
    std::cout << to_hex(ed25519_public_key(arg_secret<32>(a[0]))) << "\n";
  } else if (op == "sign-ed25519") {  // private message
    need(2);
    std::cout << to_hex(ed25519_sign(arg_secret<32>(a[0]), arg_bytes(a[1]))) << "\n";
  } else if (op == "verify-ed25519") {  // public message signature
    need(3);
    // The verdict prints as 1 or 0 and the exit status is 0 for both, so a calling script has to
    // read the output.
    std::cout << ed25519_verify(arg_bytes(a[0]), arg_bytes(a[1]), arg_bytes(a[2])) << "\n";
  } else if (op == "mldsa-keygen") {  // seed -> public secret
    need(1);
    MlDsa65KeyPair pair = ml_dsa_65_keygen(arg_secret<32>(a[0]));
    std::cout << to_hex(pair.public_key) << " " << to_hex(pair.secret_key) << "\n";
  } else if (op == "mldsa-sign" || op == "mldsa-sign-deterministic") {  // secret message
    need(2);
    Bytes sk = arg_bytes(a[0]), message = arg_bytes(a[1]);
    // Only the deterministic variant can be compared byte for byte with another implementation;
    // the hedged one differs from run to run and has to be checked by verifying it.
    std::cout << to_hex(op == "mldsa-sign" ? ml_dsa_65_sign(sk, message) : ml_dsa_65_sign_deterministic(sk, message))
              << "\n";
  } else if (op == "verify-mldsa") {  // public message signature
    need(3);
    std::cout << ml_dsa_65_verify(arg_bytes(a[0]), arg_bytes(a[1]), arg_bytes(a[2])) << "\n";
  } else if (op == "verify-head") {  // ed25519-key ml-dsa-65-key first seq timestamp head root ed-sig ml-sig
    need(9);
    // The keys are a[0] and a[1], so the head starts at a[2]. The first three fields are decimal
    // numbers, the rest hex, in the order in which SignedHead declares its members.
    SignedHead head{std::stoull(a[2]), std::stoull(a[3]), std::stoull(a[4]), arg_fixed<32>(a[5]),
                    arg_fixed<32>(a[6]),  arg_bytes(a[7]),   arg_bytes(a[8])};
    std::cout << verify_signed_head(head, prepare_head_keys(CorePublic{arg_bytes(a[0]), arg_bytes(a[1])})) << "\n";
  } else if (op == "head-keys-hash") {  // ed25519-key ml-dsa-65-key
    need(2);
    std::cout << to_hex(head_keys_hash(CorePublic{arg_bytes(a[0]), arg_bytes(a[1])})) << "\n";
  } else if (op == "pair-transcript") {  // nonce core-id ed25519-key ml-dsa-65-key device-public
    need(5);
    std::cout << to_hex(pair_transcript(arg_bytes(a[0]), arg_bytes(a[1]), CorePublic{arg_bytes(a[2]), arg_bytes(a[3])},
                                        arg_bytes(a[4])))
              << "\n";
  } else if (op == "confirmation-code") {  // core-id ed25519-key ml-dsa-65-key owner-public
    need(4);
    std::cout << derive_confirmation_code(arg_bytes(a[0]), CorePublic{arg_bytes(a[1]), arg_bytes(a[2])},
                                          arg_bytes(a[3]))
              << "\n";
  } else if (op == "epoch-public") {  // secret
    need(1);
    std::cout << to_hex(epoch_public_key(arg_secret<32>(a[0]))) << "\n";
  } else if (op == "seal") {  // epoch-public ephemeral-secret nonce plaintext
    need(4);
    // The ephemeral secret and nonce come from the command line, so another implementation can be
    // given the same inputs and its blob compared.
    auto blob = seal(arg_fixed<32>(a[0]), arg_secret<32>(a[1]), arg_fixed<24>(a[2]), arg_bytes(a[3]));
    std::cout << (blob.ok() ? to_hex(*blob) : blob.error()) << "\n";
  } else if (op == "open-sealed") {  // epoch-secret blob -> plaintext, Malformed or Undecryptable
    need(2);
    auto opened = open_sealed(arg_secret<32>(a[0]), arg_bytes(a[1]));
    if (const Bytes* plaintext = std::get_if<Bytes>(&opened)) {
      // The leading word keeps an empty plaintext distinguishable from the two failure names.
      std::cout << "plaintext " << to_hex(*plaintext) << "\n";
    } else {
      std::cout << (std::get<SealError>(opened) == SealError::Malformed ? "Malformed" : "Undecryptable") << "\n";
    }
  } else if (op == "chain") {  // target expected-head (seq:timestamp:kind:payload)... -> outcome
    // The target and the expected head are required, but the list of events may be empty.
    if (a.size() < 2) return usage();
    std::vector<ChainEvent> events;
    for (std::size_t i = 2; i < a.size(); ++i) {
      unsigned long long seq = 0, timestamp = 0;
      unsigned kind = 0;
      // Zeroed because an event with an empty payload, such as "5:1700:4:", converts only three
      // fields and leaves the buffer untouched; it then reads as empty hex. The width 8191 leaves
      // room for the terminator. Longer text is cut to 8191 digits, an odd count, which arg_bytes
      // refuses.
      char payload[8192] = {0};
      if (std::sscanf(a[i], "%llu:%llu:%u:%8191s", &seq, &timestamp, &kind, payload) < 3) return usage();
      events.push_back({seq, timestamp, static_cast<std::uint8_t>(kind), arg_bytes(payload)});
    }
    ChainOutcome outcome = verify_record_chain(events, std::stoull(a[0]), arg_fixed<32>(a[1]));
    if (const Gap* gap = std::get_if<Gap>(&outcome)) {
      std::cout << "Gap " << gap->expected << " " << gap->got << "\n";
    } else if (const Unmatched* unmatched = std::get_if<Unmatched>(&outcome)) {
      std::cout << "Unmatched " << unmatched->seq << "\n";
    } else {
      // Reached for whatever is neither Gap nor Unmatched, so a further outcome type would need
      // its own branch above.
      std::cout << "Matched\n";
    }
  } else {
    return usage();
  }
  return 0;
}
