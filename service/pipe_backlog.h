// The queue in front of one pipe to the UI application. Its producers never
// wait: a UI application that stops reading must not stall the DSP pipe, the
// dispatcher or the apps. Past its capacity values are dropped, with one log
// line per episode. Values that carry state name it by a key; for those the
// latest dropped value per key is kept and written once the backlog has
// drained, so the application is back in step with the store as soon as it
// reads again, with nothing sent that it would not have received anyway.
// While nothing waits in it, a value is written at once on the pushing thread
// when the pipe takes it without waiting, so the writer task is not woken.
#pragma once

#include <atomic>
#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

#include "logger/logger.h"
#include "platform/wake_signal.h"

namespace service {

template <class T>
class PipeBacklog {
 public:
  using KeyOf = std::string (*)(const T&);
  // Writes without waiting; false, with nothing written, when the pipe is full.
  using TryWriter = bool (*)(const T&);

  PipeBacklog(const char* pipe, size_t capacity, KeyOf keyOf = nullptr)
      : pipe_(pipe), capacity_(capacity), keyOf_(keyOf) {}

  // Never waits.
  void Push(T value) {
    bool firstDrop = false;
    {
      std::lock_guard lock(mu_);
      // Nothing queued or being written ahead of it: order cannot change.
      TryWriter direct = tryWriter_.load(std::memory_order_acquire);
      if (direct && items_.empty() && dropped_.empty() && !popped_ && direct(value)) return;
      if (items_.size() < capacity_) {
        // A newer value supersedes the one kept for the key.
        if (keyOf_ && !dropped_.empty()) dropped_.erase(keyOf_(value));
        items_.push_back(std::move(value));
      } else {
        firstDrop = !overflowing_;
        overflowing_ = true;
        ++dropCount_;
        if (keyOf_) {
          std::string key = keyOf_(value);
          dropped_.insert_or_assign(std::move(key), std::move(value));
        }
      }
    }
    if (firstDrop)
      LOG_WARN("UI application does not read", pipe_, "backlog full at", capacity_, "frames; dropping until it reads again");
    if (auto* signal = pushSignal_.load(std::memory_order_acquire)) signal->Notify();
  }

  bool TryPush(T& value) {
    Push(std::move(value));
    return true;
  }

  // The backlog in order, then the kept values of dropped keys.
  std::optional<T> TryPop() {
    std::optional<T> out;
    size_t dropped = 0, resent = 0;
    {
      std::lock_guard lock(mu_);
      if (!items_.empty()) {
        out = std::move(items_.front());
        items_.pop_front();
      } else if (!dropped_.empty()) {
        auto node = dropped_.extract(dropped_.begin());
        out = std::move(node.mapped());
        ++resent_;
      }
      popped_ = out.has_value();
      if (overflowing_ && items_.empty() && dropped_.empty()) {
        overflowing_ = false;
        dropped = dropCount_;
        resent = resent_;
        dropCount_ = resent_ = 0;
      }
    }
    if (dropped > 0) LOG_WARN("UI application reads again", pipe_, "frames dropped:", dropped, "re-sent with their latest value:", resent);
    return out;
  }

  // The writer task has written what TryPop gave it.
  void Written() {
    std::lock_guard lock(mu_);
    popped_ = false;
  }

  size_t Size() const {
    std::lock_guard lock(mu_);
    return items_.size() + dropped_.size();
  }
  size_t Capacity() const { return capacity_; }

  // From now on a Push with nothing ahead of it first tries writer.
  void WriteDirectlyWhenIdle(TryWriter writer) { tryWriter_.store(writer, std::memory_order_release); }

  // From now on every Push that queues also notifies signal.
  void NotifyOnPush(platform::WakeSignal* signal) { pushSignal_.store(signal, std::memory_order_release); }

 private:
  const char* const pipe_;
  const size_t capacity_;
  const KeyOf keyOf_;
  mutable std::mutex mu_;
  std::deque<T> items_;
  std::unordered_map<std::string, T> dropped_;  // latest dropped value per key
  bool popped_ = false;  // a value is with the writer task
  bool overflowing_ = false;
  size_t dropCount_ = 0, resent_ = 0;
  std::atomic<TryWriter> tryWriter_{nullptr};
  std::atomic<platform::WakeSignal*> pushSignal_{nullptr};
};

}  // namespace service
