// Reads one frame (4-byte big-endian length, then that many body bytes) from
// stream data as it arrives. The length is checked against the limit before
// the body buffer is made; the buffer is reserved once, at that length, and
// filled as the bytes come. Bytes after the frame are not taken. One reader
// per stream; not shared.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "protocol/bytes.h"

namespace korvend {

inline constexpr std::size_t kMaxFrameBody = 4'194'304;

class FrameReader {
 public:
  enum class State { header, body, complete, too_large };

  // Bodies longer than `limit` are refused; the fuzz target reads with a smaller one.
  explicit FrameReader(std::size_t limit = kMaxFrameBody) : limit_(limit) {}

  // Takes bytes until the frame is complete or its length is refused; returns
  // how many of `data` it took.
  std::size_t feed(std::span<const std::uint8_t> data);

  State state() const { return state_; }
  bool done() const { return state_ == State::complete || state_ == State::too_large; }
  protocol::Bytes take_body() { return std::move(body_); }

 private:
  std::size_t limit_;
  State state_ = State::header;
  std::array<std::uint8_t, 4> head_{};
  std::size_t head_got_ = 0;
  protocol::Bytes body_;
  std::size_t body_length_ = 0;  // of the frame being read
};

// The frame of a body (length prefix and body in one buffer); the caller has
// checked the body against kMaxFrameBody.
protocol::Bytes frame_of(std::span<const std::uint8_t> body);

}  // namespace korvend
