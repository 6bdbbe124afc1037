// When the auto-save is due: a short quiet time after the last change, so a
// moving fader is written once it rests, and at most kMaxDelay after the
// first unsaved change while changes keep coming, so the flash is not worn
// by a fader that never rests and a power cut loses at most that much.
#pragma once

#include <algorithm>
#include <chrono>

namespace data {

class AutoSaveTimer {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr Clock::duration kQuiet = std::chrono::seconds(2);
  static constexpr Clock::duration kMaxDelay = std::chrono::seconds(10);

  // A change seen at now.
  void Changed(Clock::time_point now) {
    if (!pending_) first_ = now;
    pending_ = true;
    last_ = now;
  }
  bool Due(Clock::time_point now) const { return pending_ && (now - last_ >= kQuiet || now - first_ >= kMaxDelay); }
  // The store as of now is being written: later changes start a new wait.
  void Saving() { pending_ = false; }
  bool Pending() const { return pending_; }
  // When it is due, unless more changes come: meaningful while Pending().
  Clock::time_point NextDue() const { return std::min(last_ + kQuiet, first_ + kMaxDelay); }

 private:
  bool pending_ = false;
  Clock::time_point first_{};  // first change not yet written
  Clock::time_point last_{};
};

}  // namespace data
