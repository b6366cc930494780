// One bidirectional stream of a QuicConnection: what we send (kept until the
// stream closes, because the transport may send it again), the one frame we
// read and who waits for it. Touched only on the connection's strand.
#pragma once

#include <cstdint>
#include <optional>

#include <memory>

#include "korvend/quic/frame_reader.h"
#include "korvend/quic/waiter.h"
#include "protocol/bytes.h"

namespace korvend {

struct QuicStream {
  std::int64_t id = -1;

  protocol::Bytes out;
  std::size_t out_sent = 0;  // bytes handed to the transport
  bool out_fin = false;      // end our half after `out`
  bool fin_sent = false;

  FrameReader in;
  bool in_fin = false;                       // the peer ended its half
  std::optional<std::uint64_t> reset_code;   // the peer reset its half
  bool closed = false;                       // the transport is done with the stream
  bool handled = false;                      // server: the request was passed on
  // Woken when the frame is complete or refused, the peer ends or resets its
  // half, or the connection ends; nothing else wakes it.
  std::shared_ptr<Waiter> reader;

  bool has_output() const { return !closed && !fin_sent && (out_sent < out.size() || out_fin); }
};

}  // namespace korvend
