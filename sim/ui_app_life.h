// The UI application's life as the service sees it: after every run of the
// board's restart script it boots the DSP and reports ready, then sends
// keep-alives. A test can make it stall (no more keep-alives) or fail its
// DSP boot (boot attempts that never succeed).
#pragma once

#include <chrono>
#include <string>
#include <utility>
#include <vector>

namespace sim {

class UiAppLife {
 public:
  using Clock = std::chrono::steady_clock;
  enum class Mode { kNormal, kStall, kFailBoot };
  struct Report {
    std::string key, value;
  };

  explicit UiAppLife(std::string callsLogPath) : callsLog_(std::move(callsLogPath)) {}

  void SetMode(Mode mode) { mode_ = mode; }
  static bool ParseMode(const std::string& text, Mode& mode);

  // Reports due now; starts a new life when the restart script ran again.
  std::vector<Report> Tick(Clock::time_point now);

 private:
  int restartsSoFar() const;
  void restart(Clock::time_point now);

  std::string callsLog_;
  Mode mode_ = Mode::kNormal;
  int restartsSeen_ = 0;
  bool alive_ = false;
  std::vector<std::pair<Clock::time_point, Report>> script_;
  Clock::time_point nextKeepAlive_{}, nextBootAttempt_{};
};

}  // namespace sim
