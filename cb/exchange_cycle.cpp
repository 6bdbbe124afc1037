// CBThread: the surface exchange pass. It is also the protocol clock of the
// surface (blink phases, flash lengths, fader countdowns), so it keeps its
// period whether or not anything changes.
#include "cb/exchange_cycle.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "cb/cb_data.h"
#include "cb/cb_module.h"
#include "cb/link_ports.h"
#include "logger/event_guard.h"
#include "logger/logger.h"

namespace cb {
namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kPassPeriod = std::chrono::milliseconds(25);
constexpr auto kReplyWait = std::chrono::milliseconds(15);
constexpr int kFlashPasses = 10;
constexpr int kSlowBlinkPasses = 20;
constexpr int kFastBlinkPasses = 4;

// Previous good input frame; only CBThread touches it.
InputFrame previousInput{};
bool haveBaseline = false;

uint8_t frameByte(size_t at) { return TxFrame[at].load(std::memory_order_relaxed); }
void setFrameByte(size_t at, uint8_t value) { TxFrame[at].store(value, std::memory_order_relaxed); }

void renderFaders() {
  const std::lock_guard lock(FaderLock);
  for (int f = 0; f < FadeCount; ++f) {
    Fader& fader = Data.Faders[f];
    fader.SetSinceRender = false;
    const int stat = fader.Stat.load(std::memory_order_relaxed);
    if (stat != 2 && stat != 4 && stat != 6) continue;
    const int value = fader.Value.load(std::memory_order_relaxed);
    LOG_DEBUG("Set fader", f, stat, value);
    setFrameByte(kFaderBytesAt + 2 * f, static_cast<uint8_t>(value % 256));
    setFrameByte(kFaderBytesAt + 2 * f + 1, static_cast<uint8_t>(((value / 256) & 0x7F) | kFaderMoveFlag));
  }
}

void renderLeds() {
  for (int n = 0; n < LedCount; ++n) {
    bool lit;
    switch (Data.Leds[n].Stat.load(std::memory_order_relaxed)) {
      case kLedOff: lit = false; break;
      case kLedOn: lit = true; break;
      case kLedBlink: lit = Data.LedSLowBlinkFlag; break;
      case kLedBlinkFast: lit = Data.LedFastBlinkFlag; break;
      default: continue;  // a flash starts lighting from the next pass
    }
    const uint8_t byte = frameByte(BitByte(n));
    setFrameByte(BitByte(n), lit ? (byte | BitMask(n)) : (byte & ~BitMask(n)));
  }
}

void report(const InputChanges& changes) {
  const CBModule& m = Module();
  for (auto [button, state] : changes.buttons)
    if (m.CbBtnEventCallback) m.CbBtnEventCallback(button, state);
  for (auto [fader, value] : changes.faders)
    if (m.CbFaderEventCallback) m.CbFaderEventCallback(fader, value);
  if (changes.encoder && m.CbEncEventCallback) m.CbEncEventCallback(changes.encoder->first, changes.encoder->second);
}

}  // namespace

StateFrame RenderStateFrame() {
  renderFaders();
  renderLeds();
  StateFrame frame;
  for (size_t i = 0; i < kStateFrameSize; ++i) frame[i] = frameByte(i);
  SealStateFrame(frame);
  return frame;
}

void CountDownFaders() {
  const std::lock_guard lock(FaderLock);
  for (int f = 0; f < FadeCount; ++f) {
    Fader& fader = Data.Faders[f];
    // A target set while the frame was on the wire keeps its full countdown.
    if (fader.SetSinceRender) continue;
    const int s = fader.Stat.load(std::memory_order_relaxed);
    if (s >= 2) {
      fader.Stat.store(s - 2, std::memory_order_relaxed);
    } else if (s == 0) {
      const size_t high = kFaderBytesAt + 2 * f + 1;
      setFrameByte(high, frameByte(high) & ~kFaderMoveFlag);
    }
  }
}

void HandleInputFrame(std::span<const uint8_t> bytes) {
  if (!InputFrameValid(bytes)) return;
  InputFrame current;
  std::copy(bytes.begin(), bytes.end(), current.begin());
  // While input is off the frames are still followed, unreported: the first
  // frame after it comes on is compared with the surface as it just was, so
  // a press at that moment counts and a button held through it does not.
  if (haveBaseline && IsControlEnable.load(std::memory_order_relaxed))
    report(CompareInputFrames(previousInput, current));
  previousInput = current;
  haveBaseline = true;
}

void AdvanceLedDelays() {
  for (Led& led : Data.Leds) {
    const int wasRunning = led.DelayStat.load(std::memory_order_relaxed);
    int flash = kLedFlash;
    if (led.Stat.compare_exchange_strong(flash, kLedOn, std::memory_order_relaxed)) {
      led.DelayCount.store(kFlashPasses, std::memory_order_relaxed);
      led.DelayStat.store(1, std::memory_order_relaxed);
    }
    if (wasRunning == 1 && led.DelayCount.load(std::memory_order_relaxed) > 0) {
      if (led.DelayCount.fetch_sub(1, std::memory_order_relaxed) == 1) {
        led.DelayStat.store(0, std::memory_order_relaxed);
        led.Stat.store(kLedOff, std::memory_order_relaxed);
      }
    }
  }
}

void AdvanceBlinkPhases() {
  if (Data.LedSlowBlinkCount > kSlowBlinkPasses) {
    Data.LedSlowBlinkCount = 0;
    Data.LedSLowBlinkFlag = !Data.LedSLowBlinkFlag;
  }
  if (Data.LedFastBlinkCount > kFastBlinkPasses) {
    Data.LedFastBlinkCount = 0;
    Data.LedFastBlinkFlag = !Data.LedFastBlinkFlag;
  }
  ++Data.LedSlowBlinkCount;
  ++Data.LedFastBlinkCount;
}

void LowerLayerSwitchMask() {
  int mask = LayerSwitchMask.load(std::memory_order_relaxed);
  while (mask > 0 && !LayerSwitchMask.compare_exchange_weak(mask, mask - 1, std::memory_order_relaxed)) {
  }
}

void ResetInputBaseline() {
  previousInput = {};
  haveBaseline = false;
}

void CBThread() {
  LOG_DEBUG("Uart thread");
  SerialPort* port = SurfacePort();
  if (!port) IdleForever();
  auto passStart = Clock::now();
  for (;;) {
    const StateFrame frame = RenderStateFrame();
    port->Flush();
    if (!port->Write(frame)) {
      logger::StdLog("Write control board state frame failed");
      // Other tasks are running: end without running static destructors under them.
      std::_Exit(1);
    }
    CountDownFaders();
    // The reply is taken as soon as it is whole, so a move reaches the
    // mixer without waiting out the reply time.
    const auto input = port->ReadUntil(kInputFrameSize, passStart + kReplyWait);
    logger::HandleOneEvent("CBThread", "surface frame", [&] { HandleInputFrame(input); });
    AdvanceLedDelays();
    AdvanceBlinkPhases();
    LowerLayerSwitchMask();
    passStart += kPassPeriod;
    const auto now = Clock::now();
    if (passStart < now) passStart = now;
    // Absolute deadlines: port time does not add up; a pass that overran
    // starts the next one at once.
    std::this_thread::sleep_until(passStart);
  }
}

}  // namespace cb
