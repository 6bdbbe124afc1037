/*
 * Holds the state that other tasks share with the exchange pass, and the setters through which
 * they change it. LED and fader settings are kept as entries that the pass later renders into
 * frame bytes, while the encoder lamp and the meters are written into TxFrame directly. Nothing
 * here touches a port.
 */
#include "cb/cb_data.h"

#include <algorithm>

#include "logger/logger.h"

namespace cb {

CBData Data;
std::mutex FaderLock;
std::array<std::atomic<uint8_t>, kStateFrameSize> TxFrame{};
std::atomic<bool> IsControlEnable{false};
std::atomic<int> LayerSwitchMask{0};

bool TakeLayerSwitch() {
  int expected = 0;
  // One atomic step from 0 to 2, so of two presses arriving together just one gets true.
  // LowerLayerSwitchMask then takes it back to 0.
  return LayerSwitchMask.compare_exchange_strong(expected, 2, std::memory_order_relaxed);
}

void SetData(std::string_view comp, int id, int data) {
  if (comp == "/led") {
    if (id < 0 || id >= LedCount) {
      LOG_WARN("LED out of range refused", id);
      return;
    }
    // A state outside 0..4 turns the LED off.
    Data.Leds[id].Stat.store(data >= kLedOff && data <= kLedFlash ? data : kLedOff, std::memory_order_relaxed);
  } else if (comp == "/fader") {
    if (id < 0 || id >= FadeCount) {
      LOG_WARN("Fader out of range refused", id);
      return;
    }
    // Value, countdown and mark change as one, so the pass cannot render the new position with the
    // old countdown.
    const std::lock_guard lock(FaderLock);
    Fader& fader = Data.Faders[id];
    fader.Value.store(std::clamp(data, 0, kFaderMax), std::memory_order_relaxed);
    fader.Stat.store(kFaderSendCount, std::memory_order_relaxed);
    fader.SetSinceRender = true;
  } else if (comp == "/enc") {
    TxFrame[kEncoderByteAt].store(data != 0 ? 0x80 : 0, std::memory_order_relaxed);
  } else if (comp == "/meter") {
    if (id < 0 || id >= ChMeterCount) {
      LOG_WARN("Meter out of range refused", id);
      return;
    }
    TxFrame[kChMeterBytesAt + id].store(static_cast<uint8_t>(std::clamp(data, 0, 0xFF)), std::memory_order_relaxed);
  }
}

void SetMasterMeter(uint16_t left, uint16_t right) {
  // Low byte first: 0x0123 is stored as 0x23, then 0x01.
  TxFrame[kMasterMeterAt].store(left & 0xFF, std::memory_order_relaxed);
  TxFrame[kMasterMeterAt + 1].store(left >> 8, std::memory_order_relaxed);
  TxFrame[kMasterMeterAt + 2].store(right & 0xFF, std::memory_order_relaxed);
  TxFrame[kMasterMeterAt + 3].store(right >> 8, std::memory_order_relaxed);
}

void ResetData() {
  for (auto& led : Data.Leds) {
    led.Stat = kLedOff;
    led.DelayCount = 0;
    led.DelayStat = 0;
  }
  {
    const std::lock_guard lock(FaderLock);
    for (auto& fader : Data.Faders) {
      fader.Value = 0;
      fader.Stat = 0;
      fader.SetSinceRender = false;
    }
  }
  Data.LedSLowBlinkFlag = Data.LedFastBlinkFlag = false;
  Data.LedSlowBlinkCount = Data.LedFastBlinkCount = 0;
  for (auto& byte : TxFrame) byte = 0;
  IsControlEnable = false;
  LayerSwitchMask = 0;
}

}  // namespace cb
