// stand_in::Core: the Core's side of the protocol for tests, without any transport:
// request JSON text in, reply JSON text out. It pairs with one owner (checking the
// owner's signature over the pairing transcript and deriving the confirmation
// code), reports its state, keeps a record sealed to the owner's epoch key with
// signed heads over its hash chain, checks the owner signature of every order, and
// misbehaves on demand (CoreKnobs). It remembers every request it received.
// Thread-safe: handle() may run on the server's thread while a test changes the
// state through with_state().
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "stand_in/core_knobs.h"
#include "stand_in/core_record.h"
#include "stand_in/core_requests.h"
#include "stand_in/core_state.h"
#include "korvend/mutex.h"
#include "protocol/json/json.h"
#include "protocol/wire/signed_head.h"

namespace stand_in {

// One request as it arrived.
struct Received {
  std::string op;    // empty when the text was no request
  std::string text;  // the bytes the client sent
  Key32 device{};    // the client's certificate key
  std::optional<protocol::Request> request;
};

class Core {
 public:
  explicit Core(CoreKeys keys = make_core_keys());
  Core(const Core&) = delete;
  Core& operator=(const Core&) = delete;

  // Fixed for the Core's life; the QUIC server presents keys().identity_seed.
  const CoreKeys& keys() const { return keys_; }
  Key32 id() const { return id_; }
  std::string id_hex() const;

  // Answers one request from the client whose certificate carries `device`
  // (handler_for() in loopback_core.h hands it the server's ClientInfo).
  std::string handle(std::string_view request_json, const Key32& device);

  // Runs f(CoreState&, CoreKnobs&) under the lock and returns what f returns; f must
  // not call back into this stand_in::Core. A record that f changed is sealed and
  // signed here, before any request, so that no request waits on its signing.
  template <class F>
  auto with_state(F&& f) {
    korvend::MutexLock lock(mu_);
    if constexpr (std::is_void_v<decltype(f(state_, knobs_))>) {
      f(state_, knobs_);
      listed_heads();
    } else {
      auto result = f(state_, knobs_);
      listed_heads();
      return result;
    }
  }

  // Cuts short the delay under way and every later one (call before the server stops).
  void stop_waiting();

  std::vector<Received> received() const;
  std::size_t count(std::string_view op) const;
  // The last request of type T (protocol::PairRequest, ...) that arrived, if any.
  template <class T>
  std::optional<T> last() const {
    korvend::MutexLock lock(mu_);
    for (auto it = received_.rbegin(); it != received_.rend(); ++it) {
      if (it->request && std::holds_alternative<T>(it->request->op)) return std::get<T>(it->request->op);
    }
    return std::nullopt;
  }

  // The record and the heads as the Core lists them now, before any knob applies.
  std::vector<protocol::SignedHead> heads();
  std::vector<protocol::RecordEvent> record_events();

 private:
  std::string answer(const protocol::Request& request, const Key32& device) REQUIRES(mu_);
  const SealedRecord& sealed_record() REQUIRES(mu_);
  // The heads as listed: one per head_every events, then those signed anew.
  const std::vector<protocol::SignedHead>& listed_heads() REQUIRES(mu_);
  protocol::Json own_status() REQUIRES(mu_);
  std::uint64_t recorded_events() const REQUIRES(mu_);

  const CoreKeys keys_;
  const Key32 id_;
  const Key32 unpaired_epoch_;  // what the record is sealed to before pairing

  mutable korvend::Mutex mu_;
  std::condition_variable wake_;
  bool stop_waiting_ GUARDED_BY(mu_) = false;
  CoreState state_ GUARDED_BY(mu_);
  CoreKnobs knobs_ GUARDED_BY(mu_);
  std::map<Key32, protocol::Bytes> offered_nonces_ GUARDED_BY(mu_);  // by device key, until it pairs
  SealedRecord sealed_ GUARDED_BY(mu_);
  struct ListedKey {
    std::uint64_t record_version;
    std::uint64_t head_every;
    std::vector<CoreState::SignedAnew> signed_anew;
    bool operator==(const ListedKey&) const = default;
  };
  std::optional<ListedKey> listed_key_ GUARDED_BY(mu_);  // what listed_ was made from
  std::vector<protocol::SignedHead> listed_ GUARDED_BY(mu_);
  std::uint64_t listed_version_ GUARDED_BY(mu_) = 0;  // changes whenever listed_ does
  struct HeadsReplyKey {
    std::uint64_t listed_version;
    std::optional<std::uint64_t> since;
    std::set<std::size_t> bad_ed25519;
    std::set<std::size_t> bad_ml_dsa;
    bool operator==(const HeadsReplyKey&) const = default;
  };
  std::optional<HeadsReplyKey> heads_reply_key_ GUARDED_BY(mu_);  // what heads_reply_text_ was made from
  std::string heads_reply_text_ GUARDED_BY(mu_);
  std::vector<Received> received_ GUARDED_BY(mu_);
};

}  // namespace stand_in
