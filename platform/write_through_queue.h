// A bounded queue that, once a writer is installed, hands each value pushed
// to that writer on the pushing thread instead, one call at a time: no task in
// between, so no hand-over and no wake-up per value. Until then (start-up,
// unit tests) it queues like BoundedQueue.
#pragma once

#include <atomic>
#include <mutex>

#include "platform/bounded_queue.h"

namespace platform {

template <class T>
class WriteThroughQueue : public BoundedQueue<T> {
 public:
  using Writer = void (*)(const T&);
  using BoundedQueue<T>::BoundedQueue;

  // Install before the producers start: values queued so far are written
  // first, in their order.
  void WriteThrough(Writer writer) {
    std::lock_guard lock(writeMu_);
    writer_.store(writer, std::memory_order_release);
    while (auto queued = BoundedQueue<T>::TryPop()) writer(*queued);
  }

  void Push(T value) {
    if (Writer writer = writer_.load(std::memory_order_acquire)) {
      std::lock_guard lock(writeMu_);
      writer(value);
      return;
    }
    BoundedQueue<T>::Push(std::move(value));
  }

 private:
  std::mutex writeMu_;  // one frame at a time on the pipe
  std::atomic<Writer> writer_{nullptr};
};

}  // namespace platform
