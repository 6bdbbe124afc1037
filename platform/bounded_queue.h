// Bounded blocking queue: a writer waits while the queue is full.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>

#include "platform/wake_signal.h"

namespace platform {

template <class T>
class BoundedQueue {
 public:
  explicit BoundedQueue(size_t capacity) : capacity_(capacity) {}

  void Push(T value) {
    {
      std::unique_lock lock(mu_);
      notFull_.wait(lock, [&] { return items_.size() < capacity_; });
      items_.push_back(std::move(value));
      notEmpty_.notify_one();
    }
    signalPush();
  }

  // From now on every Push also notifies signal, so a consumer of several
  // queues can sleep until one of them has work.
  void NotifyOnPush(WakeSignal* signal) { pushSignal_.store(signal, std::memory_order_release); }

  T Pop() {
    std::unique_lock lock(mu_);
    notEmpty_.wait(lock, [&] { return !items_.empty(); });
    return takeFront();
  }

  std::optional<T> TryPop() {
    std::lock_guard lock(mu_);
    if (items_.empty()) return std::nullopt;
    return takeFront();
  }

  size_t Size() const {
    std::lock_guard lock(mu_);
    return items_.size();
  }
  size_t Capacity() const { return capacity_; }

 private:
  void signalPush() {
    if (WakeSignal* signal = pushSignal_.load(std::memory_order_acquire)) signal->Notify();
  }

  T takeFront() {
    T value = std::move(items_.front());
    items_.pop_front();
    notFull_.notify_one();
    return value;
  }

  const size_t capacity_;
  mutable std::mutex mu_;
  std::condition_variable notFull_, notEmpty_;
  std::deque<T> items_;
  std::atomic<WakeSignal*> pushSignal_{nullptr};
};

}  // namespace platform
