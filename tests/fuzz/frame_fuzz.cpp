// Fuzz target: reply frames as the Core's stream delivers them, in pieces of any size.
// The reader must take exactly one frame (4-byte length, then the body), refuse a length
// over the limit before making the body, and give the same frame however it is cut.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "korvend/quic/frame_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  // The first byte chooses the piece sizes; the rest is the stream. The limit is small: a
  // body buffer of up to 4 MiB per input would slow the search a hundredfold, and the real
  // limit's edge is a case of the frame tests.
  const std::size_t piece = 1 + data[0];
  const std::size_t limit = 1024;
  std::span<const std::uint8_t> stream(data + 1, size - 1);

  korvend::FrameReader whole(limit);
  const std::size_t took_whole = whole.feed(stream);

  korvend::FrameReader cut(limit);
  std::size_t took = 0;
  while (!cut.done() && took < stream.size()) {
    std::span<const std::uint8_t> next = stream.subspan(took, std::min(piece, stream.size() - took));
    const std::size_t n = cut.feed(next);
    if (n > next.size()) std::abort();
    took += n;
    if (n < next.size() && !cut.done()) std::abort();  // it stops early only at the frame's end
  }
  if (took != took_whole || cut.state() != whole.state()) std::abort();

  if (stream.size() < 4) {
    if (whole.done()) std::abort();
    return 0;
  }
  const std::uint64_t length = std::uint64_t{stream[0]} << 24 | std::uint64_t{stream[1]} << 16 |
                               std::uint64_t{stream[2]} << 8 | stream[3];
  if (length > limit) {
    if (whole.state() != korvend::FrameReader::State::too_large || took_whole != 4) std::abort();
    return 0;
  }
  if (stream.size() - 4 < length) {
    if (whole.done() || took_whole != stream.size()) std::abort();
    return 0;
  }
  if (whole.state() != korvend::FrameReader::State::complete || took_whole != 4 + length) std::abort();
  protocol::Bytes body = whole.take_body();
  if (body != cut.take_body() || !std::equal(body.begin(), body.end(), stream.begin() + 4)) std::abort();
  if (korvend::frame_of(body) != protocol::Bytes(stream.begin(), stream.begin() + 4 + length)) std::abort();
  return 0;
}
