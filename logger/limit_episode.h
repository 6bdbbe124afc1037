// A limit that bites logs once when an episode starts, never once per
// message: an episode lasts while bites keep coming, and a bite after a quiet
// spell starts the next one, whose first line reports how many the previous
// episode refused.
#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>

namespace logger {

class LimitEpisode {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr Clock::duration kQuiet = std::chrono::seconds(10);

  // Counts one bite; true when it starts an episode (the caller logs then).
  // previous gets the bites of the episode before, 0 for the first.
  bool Bite(uint64_t* previous = nullptr) {
    std::lock_guard lock(mu_);
    const auto now = Clock::now();
    const bool starts = bites_ == 0 || now - last_ >= kQuiet;
    if (starts) {
      if (previous) *previous = bites_;
      bites_ = 0;
    }
    ++bites_;
    ++total_;
    last_ = now;
    return starts;
  }

  uint64_t Total() const {
    std::lock_guard lock(mu_);
    return total_;
  }

 private:
  mutable std::mutex mu_;
  Clock::time_point last_{};
  uint64_t bites_ = 0;  // in the current episode
  uint64_t total_ = 0;
};

}  // namespace logger
