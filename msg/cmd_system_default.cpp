// "/_system/_default": system status, readiness, storage and board settings.
#include "board/gpio.h"
#include "data/auto_save.h"
#include "data/persistence.h"
#include "data/store.h"
#include "dsp/queues.h"
#include "logger/logger.h"
#include "msg/command_handlers.h"
#include "msg/replies.h"
#include "platform/board_root.h"
#include "platform/installed_hook.h"
#include "system_state/supervision_state.h"
#include "system_state/ui_reports.h"
#include "system_state/usb_state.h"

namespace msg {
namespace {

// Twelve characters before the version: "DSPFW:", five blanks, "V".
constexpr const char* kDspVersionPrefix = "DSPFW:     V";

void setSampleRate(const std::string& value) {
  LOG_DEBUG("Set SR event");
  if (value == "44") {
    LOG_DEBUG("Set SR to 44.1kHz");
    board::SampleRateGPIOCtrl(1);
  } else if (value == "48") {
    LOG_DEBUG("Set SR to 48kHz");
    board::SampleRateGPIOCtrl(0);
  }
}

// The board's back key, pressed for the UI application.
void runBackKey(const std::string& value) {
  if (value != "4") return;
  auto result = platform::RunBoardScript("/data/local/tmp/back.sh");
  LOG_DEBUG("Keycode received", value, "sh /data/local/tmp/back.sh");
  if (!result.ok) LOG_INFO("Keycode input error", result.error);
}

}  // namespace

namespace {
platform::InstalledHook<void()>& installedSyncFxInsert() {
  static platform::InstalledHook<void()> sync;
  return sync;
}
}  // namespace

void InstallSyncFxInsert(std::function<void()> sync) {
  if (!installedSyncFxInsert().Install(std::move(sync))) LOG_ERROR("Insert re-sync installed twice, refused");
}

void syncFxInsert() {
  if (const auto& sync = installedSyncFxInsert().Get()) sync();
}

void enableDspMasterOutput() { dsp::ChanWriteDspCmd.Push({17956868, 0}); }

void HandleSystemDefault(const UiEventParsed& event) {
  const std::string& para = event.Para;
  const std::string& value = event.Payload.Value;
  if (para == "/syncData" || para == "/softSync") {
    data::SyncKVData();
  } else if (para == "/syncDataFinish") {
    syncFxInsert();
    enableDspMasterOutput();
  } else if (para == "/shutdown") {
    data::AutoSave();
  } else if (para == "/ready") {
    system_state::CheckUsbStorage();
  } else if (para == "/audioReady") {
    system_state::OnAudioReady();
    syncFxInsert();
  } else if (para == "/uiReady") {
    system_state::OnUiReady();
    enableDspMasterOutput();
  } else if (para == "/sysStat") {
    system_state::OnSysStat(value);
  } else if (para == "/dspVer") {
    data::DataKVMap["/_system/_default/dspVer"] = kDspVersionPrefix + value;
  } else if (para == "/sampleRate") {
    setSampleRate(value);
  } else if (para == "/getUsbMassStorageStat") {
    ReplyPipeAware(event, system_state::UsbMounted() ? "true" : "false");
  } else if (para == "/apSsid" || para == "/apPwd") {
    data::DataKVMap["/_system/_default" + para] = value;
  } else if (para == "/keyCode") {
    runBackKey(value);
  } else if (para == "/keepAlive") {
    system_state::OnKeepAlive();
  }
}

}  // namespace msg
