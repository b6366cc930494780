// Counts the frames drawn on one X server's screen, from damage reports on its root
// window, and the pixels they cover, on a thread of its own. Apart from the other
// headers: Xlib's macros.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>

namespace app {

class FrameCounter {
 public:
  explicit FrameCounter(std::string display);
  ~FrameCounter();
  FrameCounter(const FrameCounter&) = delete;
  FrameCounter& operator=(const FrameCounter&) = delete;

  bool start();  // false when the server cannot be reached or has no damage reports
  void stop();
  std::uint64_t frames() const { return frames_.load(); }
  std::uint64_t pixels() const { return pixels_.load(); }  // summed over the frames' rectangles

 private:
  struct X;
  void run();

  std::string display_;
  std::unique_ptr<X> x_;
  std::atomic<bool> running_{true};
  std::atomic<std::uint64_t> frames_{0};
  std::atomic<std::uint64_t> pixels_{0};
  std::thread thread_;
};

}  // namespace app
