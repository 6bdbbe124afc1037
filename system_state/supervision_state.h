// Supervision state: what the UI application and the DSP meter stream last
// reported, and the daemon's counters. Several tasks read and write these
// single words, so each is atomic; none needs the mixer-state lock.
#pragma once

#include <atomic>
#include <chrono>
#include <mutex>
#include <vector>

namespace system_state {

// Board files the supervision keeps across restarts of the service.
inline constexpr const char* dspBootedFlagPath = "/data/local/tmp/data/dspBootedFlag";
inline constexpr const char* appRestartTimesPath = "/data/local/tmp/data/appRestartTimes";

struct SupervisionState {
  std::atomic<bool> isDspBooted{false};
  std::atomic<bool> isUiReady{false};
  std::atomic<bool> isAudioReady{false};
  std::atomic<bool> isExternalScriptExcuted{false};
  std::atomic<int> daemonCnt{0};
  std::atomic<int> meterThreadTimeout{0};  // milliseconds
  std::atomic<int> dspBootCnt{0};
  std::atomic<int> dspBootTimeout{0};  // milliseconds
  std::atomic<int> keepAliveCnt{0};    // daemon ticks
  std::atomic<int> appRestartTimes{0};

  // Restarts of the UI application inside the restart window.
  std::mutex recentAppRestartsMu;
  std::vector<std::chrono::steady_clock::time_point> recentAppRestarts;
};

extern SupervisionState supervision;

}  // namespace system_state
