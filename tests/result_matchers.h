// GoogleTest matchers for protocol::Result: a check that fails says what came back,
// the failure text of a call that was to succeed or the value of one that was to fail,
// and the test goes on.
//
//   EXPECT_THAT(from_hex("ab"), Succeeds(Bytes{0xab}));
//   EXPECT_THAT(read_state_file(path), FailsWith("No such file or directory"));
//   ASSERT_THAT(parsed, Succeeds());  // any value
//
// Either takes a value or another matcher (Succeeds(SizeIs(3)), FailsWith(StartsWith("bad"))).
#pragma once

#include <gmock/gmock.h>

#include <ostream>
#include <string>
#include <type_traits>
#include <utility>

#include "protocol/result.h"

namespace protocol {

// How GoogleTest prints a Result in its messages.
template <class T>
void PrintTo(const Result<T>& result, std::ostream* os) {
  if (result.ok()) {
    *os << "a success with " << ::testing::PrintToString(result.value());
  } else {
    *os << "a failure with " << ::testing::PrintToString(result.error());
  }
}

inline void PrintTo(const Ok&, std::ostream* os) { *os << "ok"; }

}  // namespace protocol

namespace result_matchers {

// Matches a success whose value matches `inner` (kSuccess), or a failure whose text does.
template <bool kSuccess, class Inner>
class OutcomeMatcher {
 public:
  explicit OutcomeMatcher(Inner inner) : inner_(std::move(inner)) {}

  template <class R>
  operator ::testing::Matcher<R>() const {  // NOLINT: converts as GoogleTest's own matchers do
    return ::testing::Matcher<R>(new Impl<const R&>(inner_));
  }

 private:
  template <class R>
  class Impl : public ::testing::MatcherInterface<R> {
   public:
    using Value = std::conditional_t<kSuccess, std::decay_t<decltype(std::declval<R>().value())>, std::string>;
    explicit Impl(const Inner& inner) : inner_(::testing::SafeMatcherCast<const Value&>(inner)) {}

    void DescribeTo(std::ostream* os) const override {
      *os << (kSuccess ? "succeeds with a value that " : "fails with a text that ");
      inner_.DescribeTo(os);
    }
    void DescribeNegationTo(std::ostream* os) const override {
      *os << (kSuccess ? "fails, or succeeds with a value that " : "succeeds, or fails with a text that ");
      inner_.DescribeNegationTo(os);
    }
    // The result itself is printed by PrintTo below the expectation.
    bool MatchAndExplain(R result, ::testing::MatchResultListener* listener) const override {
      if (result.ok() != kSuccess) return false;
      if constexpr (kSuccess) {
        return inner_.MatchAndExplain(result.value(), listener);
      } else {
        return inner_.MatchAndExplain(result.error(), listener);
      }
    }

   private:
    const ::testing::Matcher<const Value&> inner_;
  };

  Inner inner_;
};

}  // namespace result_matchers

// A success whose value equals `inner` or matches it, when it is a matcher; any value
// when none is given.
template <class Inner = std::decay_t<decltype(::testing::_)>>
auto Succeeds(Inner inner = ::testing::_) {
  return result_matchers::OutcomeMatcher<true, Inner>(std::move(inner));
}

// A failure whose text is exactly `inner`, or matches it when it is a matcher.
template <class Inner>
auto FailsWith(Inner inner) {
  return result_matchers::OutcomeMatcher<false, Inner>(std::move(inner));
}
