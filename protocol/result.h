// Result<T>: a value, or the one failure text that explains why there is none.
// Failure texts are part of the product (the page matches them), so every layer
// returns them as values; nothing throws across module borders.
#pragma once

#include <string>
#include <utility>
#include <variant>

namespace protocol {

// What kind of failure it is, for a caller whose next step depends on it: such a
// caller asks the kind, never the words (a peer may send any words).
enum class FailureKind {
  other,
  frame_too_large,  // a frame over the size limit, refused before its body was read or sent
  another_identity,  // the only device answering for the paired Core presents another key
};

struct Failure {
  std::string text;
  FailureKind kind = FailureKind::other;
};

inline Failure fail(std::string text, FailureKind kind = FailureKind::other) { return Failure{std::move(text), kind}; }

template <class T>
class [[nodiscard]] Result {
 public:
  Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}
  Result(Failure failure) : v_(std::in_place_index<1>, std::move(failure)) {}

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }

  // Only valid when ok().
  T& value() & { return std::get<0>(v_); }
  const T& value() const& { return std::get<0>(v_); }
  T&& value() && { return std::get<0>(std::move(v_)); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }

  // Only valid when !ok().
  const std::string& error() const { return std::get<1>(v_).text; }
  FailureKind failure_kind() const { return std::get<1>(v_).kind; }
  Failure failure() const { return std::get<1>(v_); }

 private:
  std::variant<T, Failure> v_;
};

// The result of an operation that has nothing to return but may fail.
struct Ok {};
using Status = Result<Ok>;
inline Status ok_status() { return Ok{}; }

}  // namespace protocol
