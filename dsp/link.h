// Set-up of the DSP link: the pipes and the callbacks the readers deliver to.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <span>
#include <string_view>

namespace dsp {

inline constexpr size_t kMeterBlockSize = 100;
// Without a meter block for this long the DSP is taken as silent.
inline constexpr std::chrono::milliseconds kMeterSilence{500};

struct DspModule {
  bool IsBoardEnable = false;
  // A full meter block (always kMeterBlockSize bytes).
  std::function<void(std::span<const uint8_t> meter)> DspMeterCallback;
  // Once when no meter block has come for kMeterSilence after the last one.
  std::function<void()> DspMeterSilenceCallback;
  std::function<void(int channel, int value)> DspSet48VCallback;
  // The bytes one read of a UI pipe delivered; packets are scanned by the receiver.
  std::function<void(std::string_view msg)> DspMsgDataReceiveCallBack;
  std::function<void(std::string_view msg)> DspMsgCommandReceiveCallBack;
};

// Keeps the record; with the board enabled makes the seven pipes afresh (the
// process ends when one cannot be made).
// Called once at start, before any reader or writer runs.
void Setup(const DspModule& m);

// The record kept by Setup; read by the reader tasks, which start after it.
const DspModule& Module();

// Whether frames go out. False until Setup has made the pipes, so a record
// queued earlier in start-up is dropped like one for a disabled link; safe
// to ask from any task at any time.
bool LinkEnabled();

}  // namespace dsp
