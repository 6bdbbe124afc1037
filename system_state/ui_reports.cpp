/*
 * Records what the UI application reports about itself and the DSP. Each report updates the shared
 * supervision state; the DSP-booted and UI-ready reports also write a store key and a file that
 * outlives the service. The store writes need the caller's mixer-state lock, although the
 * supervision words are atomic.
 */
#include "system_state/ui_reports.h"

#include "board/gpio.h"
#include "data/store.h"
#include "logger/logger.h"
#include "platform/board_root.h"
#include "platform/file_util.h"
#include "system_state/supervision_state.h"

namespace system_state {
namespace {

SupervisionState& s = supervision;

void writeCounterFile(const char* path, const std::string& text) {
  platform::WriteFileAtomically(platform::BoardPath(path), text, 0666);
}

}  // namespace

void OnSysStat(const std::string& value) {
  LOG_INFO("System stat received", value);
  if (value == "hwInit") {
    LOG_INFO("APK system init");
    // A new hardware start clears UI readiness and the boot attempts but leaves isDspBooted as it
    // was.
    s.isUiReady = false;
    s.dspBootCnt = 0;
  } else if (value == "dspBoot") {
    const int attempt = ++s.dspBootCnt;
    LOG_INFO("Dsp boot attempt", attempt);
  } else if (value == "dspBooted") {
    LOG_INFO("Dsp booted");
    s.isDspBooted = true;
    // From a string, not a literal: GCC 12 warns falsely on the inlined copy.
    data::DataKVMap["/_system/_default/dspBooted"] = std::string("1");
    writeCounterFile(dspBootedFlagPath, "1");
    s.dspBootCnt = 0;
  }
}

void OnUiReady() {
  LOG_INFO("UI ready received");
  s.isUiReady = true;
  // The incremented value is taken once, so the log, the store and the file all show the same
  // count.
  const std::string times = std::to_string(++s.appRestartTimes);
  LOG_INFO("App restart times", times);
  data::DataKVMap["/_system/_default/appRestartTimes"] = times;
  writeCounterFile(appRestartTimesPath, times);
  board::MuteGPIOCtrl(1);
}

void OnKeepAlive() {
  LOG_DEBUG("Keep alive received");
  // Starts the count of daemon ticks again from zero.
  s.keepAliveCnt = 0;
}

void OnAudioReady() {
  LOG_INFO("Audio ready received");
  s.isAudioReady = true;
}

}  // namespace system_state
