/*
 * Watches the DSP and the UI application through counters in the shared supervision state, and
 * restarts or reboots when one passes its limit. daemonThread runs DaemonTick repeatedly; the tick
 * only counts up, so other tasks must reset the counters while things are well, as the meter
 * callback does with meterThreadTimeout. An expired keep-alive leads to RestartApp, the other
 * limits to Reboot. RestartApp itself turns to a reboot when restarts come too close together.
 */
#include "service/supervision.h"

#include <unistd.h>

#include <chrono>
#include <thread>

#include "board/gpio.h"
#include "board/sync_file.h"
#include "data/auto_save.h"
#include "data/state_lock.h"
#include "data/store.h"
#include "dsp/queues.h"
#include "logger/event_guard.h"
#include "logger/logger.h"
#include "platform/board_root.h"
#include "platform/file_util.h"
#include "service/export_all_data.h"
#include "system_state/supervision_state.h"

namespace service {
namespace {

constexpr int kTickMs = 100;
constexpr int kNoUiAfterDspMs = 12000;
constexpr int kDspBootTimeoutMs = 8000;
constexpr int kMaxDspBootAttempts = 9;
constexpr int kKeepAliveTicks = 100;
constexpr auto kRestartWindow = std::chrono::seconds(180);
constexpr size_t kRestartsBeforeReboot = 3;

system_state::SupervisionState& s = system_state::supervision;

// Clears the boot counters first, because Reboot returns to the caller and the next tick would
// otherwise trip the same limit again.
void giveUpAndReboot(const char* why) {
  LOG_INFO(why);
  s.isAudioReady = false;
  s.dspBootCnt = 0;
  s.dspBootTimeout = 0;
  Reboot();
}

void exportToUsbWhenAsked() {
  if (s.isExternalScriptExcuted || !platform::FileExists(platform::BoardPath(externalScriptPath))) return;
  LOG_INFO("External script found");
  // Set before the export starts, so the export is tried once per run of the service, even if it
  // fails.
  s.isExternalScriptExcuted = true;
  ExportAllData("/mnt/usbhost1/export.zip");
  dsp::ChanWriteUiCmd.Push({"dm", "system", "ui", "msg", "All data exported to USB storage"});
  board::SyncFile("/mnt/usbhost1/export.zip");
}

// Appends now to the restart window; the count of restarts inside it.
size_t noteRestart() {
  std::lock_guard lock(s.recentAppRestartsMu);
  const auto now = std::chrono::steady_clock::now();
  // Entries 180 seconds old or older leave the window. The current restart is added afterwards, so
  // the count is at least 1.
  std::erase_if(s.recentAppRestarts, [&](auto t) { return t <= now - kRestartWindow; });
  s.recentAppRestarts.push_back(now);
  return s.recentAppRestarts.size();
}

}  // namespace

void Reboot() {
  LOG_INFO("System reboot");
  auto result = platform::RunProgram("reboot", {});
  if (!result.ok) LOG_INFO("Reboot error", result.error);
}

void DaemonTick() {
  ++s.daemonCnt;
  if (s.isDspBooted && !s.isUiReady) {
    // The limit must be exceeded: at 100 ms a tick, the 121st tick in a row without a meter block
    // trips it.
    if ((s.meterThreadTimeout += kTickMs) > kNoUiAfterDspMs) {
      LOG_INFO("SPI thread timeout");
      s.isAudioReady = false;
      s.meterThreadTimeout = 0;
      Reboot();
    }
  }
  if (s.dspBootCnt > 0) {
    if ((s.dspBootTimeout += kTickMs) > kDspBootTimeoutMs) giveUpAndReboot("DSP boot timeout");
  }
  // Trips at the tenth attempt. A timeout handled just above has already zeroed dspBootCnt, so one
  // tick does not give up twice.
  if (s.dspBootCnt > kMaxDspBootAttempts) giveUpAndReboot("DSP boot failed");
  if (s.isUiReady) {
    if (++s.keepAliveCnt > kKeepAliveTicks) {
      LOG_INFO("Keep alive timeout");
      s.isAudioReady = false;
      // Also switches this check off until the UI application reports ready again, which gives it
      // time to start.
      s.isUiReady = false;
      s.keepAliveCnt = 0;
      RestartApp(false);
    }
  }
  exportToUsbWhenAsked();
}

void daemonThread() {
  LOG_INFO("Daemon thread start");
  for (;;) {
    // The tick's own work adds to this sleep, so the limits in milliseconds are minimum times.
    std::this_thread::sleep_for(std::chrono::milliseconds(kTickMs));
    logger::HandleOneEvent("daemonThread", "tick", DaemonTick);
  }
}

void RestartApp(bool dspReboot) {
  LOG_INFO("Restart app boot dsp", dspReboot);
  s.isAudioReady = false;
  s.isUiReady = false;
  const size_t recent = noteRestart();
  LOG_INFO("Recent app restarts times", recent);
  // The count includes this restart, so three earlier ones within the window plus this one lead
  // here.
  if (recent > kRestartsBeforeReboot) {
    // A start that keeps failing may be caused by the saved state itself.
    LOG_INFO("Restarted 3 times within 3 minutes, removing autoSave");
    data::RemoveAutoSave();
    Reboot();
  }
  if (dspReboot) {
    s.isDspBooted = false;
    {
      data::MixerStateGuard guard(data::MixerStateMutex);
      data::DataKVMap["/_system/_default/dspBooted"] = "0";
      data::DataKVMap["/_system/_default/appRestartTimes"] = "0";
    }
    if (auto err = platform::RemoveFile(platform::BoardPath(system_state::dspBootedFlagPath)))
      LOG_ERROR("Remove flag error", *err);
  }
  // Holds after every DSP reboot, since the branch above cleared the flag; a plain restart gets
  // here only if the DSP was not up.
  if (!s.isDspBooted) board::MuteGPIOCtrl(0);
  LOG_INFO("Restart app");
  auto result = platform::RunBoardScript("/data/local/tmp/restartApp.sh");
  if (!result.ok) LOG_INFO(result.error);
}

void StartRestartTask() {
  // Started early in the board's boot: give the system time to settle first.
  if (::getpid() < 300) std::this_thread::sleep_for(std::chrono::seconds(17));
  // Detached, so start-up does not wait for the restart script.
  std::thread([] { RestartApp(true); }).detach();
}

}  // namespace service
