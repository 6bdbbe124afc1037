// The media engine inside the UI application. It follows the player's
// commands (reports "timeSync" each second while playing, "complete" when a
// test asks) and records: on "rec" it writes PCM (s16le, 2 channels,
// 44100 Hz) into recordData until "stopRec". Frame k of a recording carries
// k as a 32-bit little-endian counter (left sample the low half, right the
// high half), so a test can check a recorded file frame by frame.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "sim/ui_app_life.h"

namespace sim {

class MediaEngine {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr size_t kBlock = 8192;
  static constexpr double kBytesPerSecond = 176400;

  explicit MediaEngine(std::string recordPipePath);
  ~MediaEngine();
  MediaEngine(const MediaEngine&) = delete;
  MediaEngine& operator=(const MediaEngine&) = delete;

  // A command record the service wrote on uiCommandPipe.
  void OnCommand(const nlohmann::json& cmd);
  // Packets for uiPutCommandPipe due now.
  std::vector<UiAppLife::Report> Tick(Clock::time_point now);

  void RequestComplete() { completeRequested_ = true; }
  // rate: multiple of real time (0: as fast as the service reads);
  // limit: blocks per recording (-1: no limit).
  void Configure(double rate, int64_t limit, bool resetMax);
  nlohmann::json Stats();

 private:
  void produce();
  bool writeBlock(uint64_t firstFrame);
  int pipeFd();

  std::string path_;
  std::mutex mu_;
  std::condition_variable wake_;
  bool quit_ = false;
  bool recording_ = false;
  uint64_t session_ = 0;
  double rate_ = 1;
  int64_t limit_ = -1;
  int fd_ = -1;  // producer thread only, and Stats under mu_
  std::atomic<uint64_t> sentBlocks_{0}, recordings_{0}, writeErrors_{0};
  std::atomic<int64_t> maxWriteNs_{0};
  std::vector<uint8_t> block_;

  bool playing_ = false;
  Clock::time_point playStart_{}, nextTimeSync_{};
  std::atomic<bool> completeRequested_{false};
  std::thread thread_;
};

}  // namespace sim
