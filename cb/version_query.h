// Firmware version queries to the surface and the bridge. Each opens its own
// handle on the port, asks once and closes it again.
#pragma once

#include <array>
#include <string>

namespace cb {

inline constexpr const char* kSurfacePort = "/dev/ttyS2";
inline constexpr const char* kBridgePort = "/dev/ttyS1";
inline constexpr int kBaud = 115200;

// "major.minor", or "0.0" when no usable reply came.
std::string GetCBVer();
std::string GetBridgeVer();

// The expansion I/O board's model and three further version pairs, then an
// always empty fifth entry; all empty when no usable reply came.
using ExpIoVersions = std::array<std::string, 5>;
ExpIoVersions GetExpIoVer();

}  // namespace cb
