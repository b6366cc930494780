// A bounded queue between one producing thread and one consuming thread; the
// consumer waits for the next item with a deadline, the producer for room.
// Safe from any thread. Once closed, sends are refused (a waiting one too) and
// the consumer drains what is left.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <optional>

#include "korvend/mutex.h"

namespace korvend {

template <class T>
class EventChannel {
 public:
  explicit EventChannel(std::size_t capacity) : capacity_(capacity) {}

  // Waits while the channel is full; false when it is or gets closed.
  bool send(T item) {
    {
      MutexLock lock(mutex_);
      while (!closed_ && items_.size() >= capacity_) lock.wait(room_);
      if (closed_) return false;
      items_.push_back(std::move(item));
    }
    ready_.notify_one();
    return true;
  }

  // The next item, or nothing when the deadline passes or the channel is closed
  // and empty.
  std::optional<T> receive_until(std::chrono::steady_clock::time_point deadline) {
    MutexLock lock(mutex_);
    while (!closed_ && items_.empty()) {
      if (!lock.wait_until(ready_, deadline)) break;
    }
    if (items_.empty()) return std::nullopt;
    T item = std::move(items_.front());
    items_.pop_front();
    room_.notify_one();
    return item;
  }

  void close() {
    {
      MutexLock lock(mutex_);
      closed_ = true;
    }
    ready_.notify_all();
    room_.notify_all();
  }

 private:
  const std::size_t capacity_;
  mutable Mutex mutex_;
  std::condition_variable ready_;
  std::condition_variable room_;
  std::deque<T> items_ GUARDED_BY(mutex_);
  bool closed_ GUARDED_BY(mutex_) = false;
};

}  // namespace korvend
