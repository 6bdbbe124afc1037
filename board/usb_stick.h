// Whether a USB stick is mounted at the service's USB directory.
#pragma once

namespace board {

inline constexpr const char* kUsbMountPoint = "/mnt/usbhost1";
inline constexpr const char* kUsbDir = "/mnt/usbhost1/";

// True when the process's mount table has an entry mounted exactly at
// kUsbMountPoint; an unreadable table counts as no stick. No side effects.
bool UsbStickInMountTable();

}  // namespace board
