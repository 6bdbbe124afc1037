// The surface image: LED states, motor-fader targets and the bytes of the
// state frame that other tasks write (encoder lamp, meters). Fields are
// atomic words or bytes: the surface logic, the UI dispatcher and the meter
// task write them while the exchange pass reads them, and a reader may see
// the old or the new value. Fader targets also take FaderLock, since setting
// one and counting it down must not interleave.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string_view>

#include "cb/bit_map.h"
#include "cb/frames.h"

namespace cb {

// Stat of a Led.
enum LedStat : int { kLedOff = 0, kLedOn = 1, kLedBlink = 2, kLedBlinkFast = 3, kLedFlash = 4 };

struct Led {
  std::atomic<int> Stat{kLedOff};
  std::atomic<int> DelayCount{0};  // lit passes left of a flash
  std::atomic<int> DelayStat{0};   // 1 while a flash runs
};

// A target is sent while Stat counts down 6, 4, 2 (one step per pass).
inline constexpr int kFaderSendCount = 6;
struct Fader {
  // Value and Stat change under FaderLock; atomic so that tests may look at
  // them without it.
  std::atomic<int> Value{0};
  std::atomic<int> Stat{0};
  // A target set after the pass rendered its frame: that pass must not count
  // it down, or the new target would go out in one frame too few.
  bool SetSinceRender = false;  // guarded by FaderLock
};

// Held by a writer setting a target and by the pass while it renders or
// counts down the faders, never longer.
extern std::mutex FaderLock;

struct CBData {
  std::array<Led, LedCount> Leds;
  std::array<Fader, FadeCount> Faders;
  // Blink phases: only the exchange pass touches them.
  bool LedSLowBlinkFlag = false;
  int LedSlowBlinkCount = 0;
  bool LedFastBlinkFlag = false;
  int LedFastBlinkCount = 0;
};

extern CBData Data;

// The state frame as the pass last rendered it, byte by byte.
extern std::array<std::atomic<uint8_t>, kStateFrameSize> TxFrame;

// Input frames count only after the UI said it is ready.
extern std::atomic<bool> IsControlEnable;

// Passes left during which a further layer press is ignored.
extern std::atomic<int> LayerSwitchMask;

// Takes the layer-switch guard: false while it is still running, else starts
// it for the next two passes.
bool TakeLayerSwitch();

// The output operation of the surface logic: "/led" (id, LedStat), "/fader"
// (id, position), "/enc" (lamp on when data != 0), "/meter" (strip meter id
// 0..7, segment mask). Ids and values outside their ranges are refused or
// clamped; unknown components are ignored.
void SetData(std::string_view comp, int id, int data);

// The master meter's two 16-bit segment masks.
void SetMasterMeter(uint16_t left, uint16_t right);

// Back to the state before the first pass (tests).
void ResetData();

}  // namespace cb
