// "/_system/_ui": USB stick notices; the surface owns the encoder binding.
#include "data/store.h"
#include "dsp/queues.h"
#include "logger/logger.h"
#include "msg/command_handlers.h"
#include "msg/replies.h"
#include "system_state/supervision_state.h"
#include "system_state/usb_state.h"

namespace msg {
namespace {

void setUsbState(bool mounted) {
  system_state::SetUsbMounted(mounted);
  LOG_DEBUG("USB storage", mounted);
}

void usbNotice(const std::string& value) {
  if (value == "mounted") {
    LOG_DEBUG("USB mounted messgae");
    setUsbState(true);
    // A newly inserted stick is looked at for the export marker again.
    system_state::supervision.isExternalScriptExcuted = false;
  } else if (value == "removed") {
    LOG_DEBUG("USB removed messgae");
    setUsbState(false);
    // Playing and recording stop first; the media rows send the reset.
  }
}

}  // namespace

std::vector<CommandRow> SystemUiRows() {
  return {{"/usb", [](const UiEventParsed& e) { usbNotice(e.Payload.Value); }, CommandSender::UiApplication}};
}

}  // namespace msg
