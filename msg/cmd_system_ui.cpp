// "/_system/_ui": USB stick notices and the encoder binding.
#include "data/store.h"
#include "logger/logger.h"
#include "msg/command_handlers.h"
#include "msg/replies.h"
#include "service/cb_stat.h"
#include "service/queues.h"
#include "service/startup.h"
#include "service/supervision_state.h"

namespace msg {
namespace {

void setUsbState(bool mounted) {
  service::usbMassStorage = mounted;
  data::DataKVMap["/_system/_default/usbMassStorageStat"] = mounted ? "true" : "false";
  service::ChanWriteUiCmd.Push(mounted ? notices::usbPresent : notices::usbAbsent);
  LOG_DEBUG("USB storage", mounted);
}

void usbNotice(const std::string& value) {
  if (value == "mounted") {
    LOG_DEBUG("USB mounted messgae");
    setUsbState(true);
    // A newly inserted stick is looked at for the export marker again.
    service::supervision.isExternalScriptExcuted = false;
  } else if (value == "removed") {
    LOG_DEBUG("USB removed messgae");
    setUsbState(false);
    // Playing and recording stop first; the media rows send the reset.
  }
}

}  // namespace

void HandleSystemUi(const UiEventParsed& event) {
  const std::string& value = event.Payload.Value;
  if (event.Para == "/usb") {
    usbNotice(value);
  } else if (event.Para == "/encoderBind") {
    auto it = data::UiToDataMap.find(value);
    service::cbStat.EncBind = it == data::UiToDataMap.end() ? std::string() : std::string(it->second);
  } else if (event.Para == "/encoderUnBind") {
    service::cbStat.EncBind.clear();
  }
}

}  // namespace msg
