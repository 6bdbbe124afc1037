// One budget for the bytes that all offline persistent sessions hold
// (queued and in-flight messages): each session's own bounds times the
// number of sessions kept is far more than the board can spare.
#pragma once

#include <atomic>
#include <cstddef>

#include "logger/limit_episode.h"

namespace broker {

class HeldBudget {
 public:
  explicit HeldBudget(size_t limit) : limit_(limit) {}

  size_t Limit() const { return limit_; }
  size_t Bytes() const { return bytes_.load(std::memory_order_relaxed); }
  bool Over() const { return Bytes() > limit_; }
  // One session's share changed from before to now.
  void Change(size_t before, size_t now) {
    if (now >= before) {
      bytes_.fetch_add(now - before, std::memory_order_relaxed);
    } else {
      bytes_.fetch_sub(before - now, std::memory_order_relaxed);
    }
  }

  logger::LimitEpisode trims;  // messages dropped to keep within the budget

 private:
  const size_t limit_;
  std::atomic<size_t> bytes_{0};
};

}  // namespace broker
