/*
 * Parses a length-prefixed frame step by step and builds one. The reader keeps its progress
 * between calls, so the prefix or body may be split anywhere; once complete or refused, it takes
 * nothing more.
 */
#include "korvend/quic/frame_reader.h"

#include <algorithm>

namespace korvend {

std::size_t FrameReader::feed(std::span<const std::uint8_t> data) {
  std::size_t used = 0;
  if (state_ == State::header) {
    std::size_t n = std::min(data.size(), head_.size() - head_got_);
    std::copy_n(data.begin(), n, head_.begin() + head_got_);
    head_got_ += n;
    used += n;
    if (head_got_ < head_.size()) return used;
    const std::uint32_t length = (std::uint32_t{head_[0]} << 24) | (std::uint32_t{head_[1]} << 16) |
                                 (std::uint32_t{head_[2]} << 8) | std::uint32_t{head_[3]};
    if (length > limit_) {
      state_ = State::too_large;
      return used;
    }
    body_.clear();
    body_.reserve(length);
    body_length_ = length;
    state_ = length == 0 ? State::complete : State::body;
  }
  // Not an else: one call can finish the prefix and go on into the body. Given 00 00 00 02 and
  // three more bytes, it uses six and leaves the last.
  if (state_ == State::body) {
    std::size_t n = std::min(data.size() - used, body_length_ - body_.size());
    body_.insert(body_.end(), data.begin() + used, data.begin() + used + n);
    used += n;
    if (body_.size() == body_length_) state_ = State::complete;
  }
  return used;
}

// The length goes out high byte first: 258 body bytes get 00 00 01 02.
protocol::Bytes frame_of(std::span<const std::uint8_t> body) {
  protocol::Bytes out;
  out.reserve(body.size() + 4);
  const auto n = static_cast<std::uint32_t>(body.size());
  out.push_back(static_cast<std::uint8_t>(n >> 24));
  out.push_back(static_cast<std::uint8_t>(n >> 16));
  out.push_back(static_cast<std::uint8_t>(n >> 8));
  out.push_back(static_cast<std::uint8_t>(n));
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

}  // namespace korvend
