// Whether a USB stick is mounted at the service's USB directory.
#pragma once

namespace service {

inline constexpr const char* kUsbMountPoint = "/mnt/usbhost1";
inline constexpr const char* kUsbDir = "/mnt/usbhost1/";

// True when the process's mount table has an entry mounted exactly at
// kUsbMountPoint; an unreadable table counts as no stick. Stores the result
// under "/_system/_default/usbMassStorageStat" and tells the UI application
// through ChanWriteUiCmd (blocks while that queue is full).
// The caller holds data::MixerStateMutex.
bool CheckUsbStorage();

// Only whether the mount table shows the stick; no side effects.
bool UsbStickInMountTable();

}  // namespace service
