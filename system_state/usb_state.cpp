/*
 * Keeps the USB mount flag and passes each report of it on. Both a notice and a mount-table check
 * end in SetUsbMounted, so the flag, the store key and the UI message stay in agreement.
 */
#include "system_state/usb_state.h"

#include <string>

#include "board/usb_stick.h"
#include "data/store.h"
#include "dsp/queues.h"
#include "dsp/records.h"
#include "logger/logger.h"

namespace system_state {
namespace {

constexpr const char* kUsbStatKey = "/_system/_default/usbMassStorageStat";

bool usbMassStorage = false;

}  // namespace

bool UsbMounted() { return usbMassStorage; }

void SetUsbMounted(bool mounted) {
  usbMassStorage = mounted;
  const std::string stat = mounted ? "true" : "false";
  data::DataKVMap[kUsbStatKey] = stat;
  // Sent even when the flag has not changed.
  dsp::ChanWriteUiCmd.Push(dsp::UiCommandCmd{"dm", "system", "default", "usbMassStorageStat", stat});
}

bool CheckUsbStorage() {
  const bool mounted = board::UsbStickInMountTable();
  SetUsbMounted(mounted);
  LOG_DEBUG("Check usb storage", mounted);
  return mounted;
}

}  // namespace system_state
