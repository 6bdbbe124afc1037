// The queue in front of one pipe to the UI application. Its producers never
// wait: a UI application that stops reading must not stall the DSP pipe, the
// dispatcher or the apps. Past its capacity values are dropped, with one log
// line per episode. Values that carry state name it by a key; for those the
// latest dropped value per key is kept and written once the backlog has
// drained, so the application is back in step with the store as soon as it
// reads again, with nothing sent that it would not have received anyway.
// While nothing waits in it, a value is written at once on the pushing thread
// when the pipe takes it without waiting, so the writer task is not woken;
// the values of one change then go in one write, which wakes the reader once.
#pragma once

#include <atomic>
#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "logger/logger.h"
#include "platform/wake_signal.h"

namespace dsp {

template <class T>
class PipeBacklog {
 public:
  using KeyOf = std::string (*)(const T&);
  // Writes values from the first without waiting, as many as the pipe has
  // room for; returns how many.
  using TryWriter = size_t (*)(std::span<const T>);

  PipeBacklog(const char* pipe, size_t capacity, KeyOf keyOf = nullptr)
      : pipe_(pipe), capacity_(capacity), keyOf_(keyOf) {}

  // Never waits.
  void Push(T value) { push(std::span<T>(&value, 1)); }

  // Never waits. The values of one change, in order: while nothing is ahead
  // of them they go to the pipe together, in as few writes as it takes.
  void PushAll(std::vector<T> values) { push(values); }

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
    if (dropped > 0)
      LOG_WARN("UI application reads again", pipe_, "frames dropped:", dropped,
               "re-sent with their latest value:", resent);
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

  // From now on values pushed with nothing ahead of them are first offered to writer.
  void WriteDirectlyWhenIdle(TryWriter writer) { tryWriter_.store(writer, std::memory_order_release); }

  // From now on every Push that queues also notifies signal.
  void NotifyOnPush(platform::WakeSignal* signal) { pushSignal_.store(signal, std::memory_order_release); }

 private:
  void push(std::span<T> values) {
    bool firstDrop = false;
    size_t written = 0;
    {
      std::lock_guard lock(mu_);
      // Nothing queued or being written ahead of them: order cannot change.
      TryWriter direct = tryWriter_.load(std::memory_order_acquire);
      if (direct && idleLocked()) written = direct(values);
      for (size_t i = written; i < values.size(); ++i) firstDrop = queueLocked(std::move(values[i])) || firstDrop;
    }
    if (written < values.size()) queued(firstDrop);
  }

  // Nothing queued or with the writer task: a value written now keeps its place.
  bool idleLocked() const { return items_.empty() && dropped_.empty() && !popped_; }

  // Into the backlog, or dropped past its capacity; true for the first drop of an episode.
  bool queueLocked(T value) {
    if (items_.size() < capacity_) {
      // A newer value supersedes the one kept for the key.
      if (keyOf_ && !dropped_.empty()) dropped_.erase(keyOf_(value));
      items_.push_back(std::move(value));
      return false;
    }
    const bool firstDrop = !overflowing_;
    overflowing_ = true;
    ++dropCount_;
    if (keyOf_) {
      std::string key = keyOf_(value);
      dropped_.insert_or_assign(std::move(key), std::move(value));
    }
    return firstDrop;
  }

  void queued(bool firstDrop) {
    if (firstDrop)
      LOG_WARN("UI application does not read", pipe_, "backlog full at", capacity_,
               "frames; dropping until it reads again");
    if (auto* signal = pushSignal_.load(std::memory_order_acquire)) signal->Notify();
  }

  const char* const pipe_;
  const size_t capacity_;
  const KeyOf keyOf_;
  mutable std::mutex mu_;
  std::deque<T> items_;
  std::unordered_map<std::string, T> dropped_;  // latest dropped value per key
  bool popped_ = false;                         // a value is with the writer task
  bool overflowing_ = false;
  size_t dropCount_ = 0, resent_ = 0;
  std::atomic<TryWriter> tryWriter_{nullptr};
  std::atomic<platform::WakeSignal*> pushSignal_{nullptr};
};

}  // namespace dsp
