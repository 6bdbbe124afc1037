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

// Supplies the command rows for system status, readiness and board settings, and keeps the hook
// that re-sends the insert chains. SystemDefaultRows binds each para to a small handler that
// passes the event on to storage, the board or the system state. The hook is installed separately
// through InstallSyncFxInsert and is looked up each time syncFxInsert runs, so the rows can be
// built before it is there. For the sample rate only "44" and "48" act; other values leave the
// GPIO as it is.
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
  // Only key code 4 runs the script; other codes are dropped without a log line.
  if (value != "4") return;
  auto result = platform::RunBoardScript("/data/local/tmp/back.sh");
  LOG_DEBUG("Keycode received", value, "sh /data/local/tmp/back.sh");
  if (!result.ok) LOG_INFO("Keycode input error", result.error);
}

}  // namespace

namespace {
// A function-local static is built on first use, so the hook exists whichever of installing and
// calling comes first.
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

// Rows without a third field keep the default sender, Anyone. "/dspVer" stores its value behind
// the prefix, so "1.2" becomes "DSPFW:     V1.2".
std::vector<CommandRow> SystemDefaultRows() {
  using S = CommandSender;
  // The spelled-out return type keeps this a reference; a deduced one would copy the string on
  // each call. The reference lives only as long as the event.
  const auto value = [](const UiEventParsed& e) -> const std::string& { return e.Payload.Value; };
  return {
      {"/syncData", [](const UiEventParsed&) { data::SyncKVData(); }},
      {"/softSync", [](const UiEventParsed&) { data::SyncKVData(); }},
      {"/syncDataFinish",
       [](const UiEventParsed&) {
         // The output command is pushed only after the re-sync call has returned.
         syncFxInsert();
         enableDspMasterOutput();
       },
       S::UiApplication},
      {"/shutdown", [](const UiEventParsed&) { data::AutoSave(); }},
      {"/ready", [](const UiEventParsed&) { system_state::CheckUsbStorage(); }},
      {"/audioReady",
       [](const UiEventParsed&) {
         // Audio readiness alone does not switch the master output on; among these rows that is
         // left to "/uiReady" and "/syncDataFinish".
         system_state::OnAudioReady();
         syncFxInsert();
       },
       S::UiApplication},
      {"/uiReady",
       [](const UiEventParsed&) {
         system_state::OnUiReady();
         enableDspMasterOutput();
       },
       S::UiApplication},
      {"/sysStat", [value](const UiEventParsed& e) { system_state::OnSysStat(value(e)); }, S::UiApplication},
      {"/dspVer",
       [value](const UiEventParsed& e) { data::DataKVMap["/_system/_default/dspVer"] = kDspVersionPrefix + value(e); }},
      {"/sampleRate", [value](const UiEventParsed& e) { setSampleRate(value(e)); }},
      {"/getUsbMassStorageStat",
       [](const UiEventParsed& e) { ReplyPipeAware(e, system_state::UsbMounted() ? "true" : "false"); }},
      {"/apSsid", [value](const UiEventParsed& e) { data::DataKVMap["/_system/_default/apSsid"] = value(e); }},
      {"/apPwd", [value](const UiEventParsed& e) { data::DataKVMap["/_system/_default/apPwd"] = value(e); }},
      {"/keyCode", [value](const UiEventParsed& e) { runBackKey(value(e)); }},
      {"/keepAlive", [](const UiEventParsed&) { system_state::OnKeepAlive(); }, S::UiApplication},
  };
}

}  // namespace msg
