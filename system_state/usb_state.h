// Whether a USB stick is mounted, as the service knows it: read from the
// mount table at start and on "/ready", told by the UI application's notices
// in between. Guarded by the mixer-state lock.
#pragma once

namespace system_state {

bool UsbMounted();

// The one writer of the flag: stores it, stores it under
// "/_system/_default/usbMassStorageStat" and tells the UI application through
// ChanWriteUiCmd (blocks while that queue is full).
void SetUsbMounted(bool mounted);

// SetUsbMounted with what the mount table shows; returns it.
bool CheckUsbStorage();

}  // namespace system_state
