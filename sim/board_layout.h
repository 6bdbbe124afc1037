// The simulated board's directories and board files.
#pragma once

#include <string>

#include "sim/options.h"

namespace sim {

// Lays out what the service needs to start: working and USB directories, the
// board files under /mnt/private, the GPIO value files (all "0"), the mount
// table and cpuinfo. Board files are rewritten on every run; everything else
// under the root is kept.
void LayOutBoard(const SimOptions& options);

// The process mount table the service reads, with or without a stick mounted
// at the USB mount point.
void WriteMountTable(const std::string& root, bool usbStick);

}  // namespace sim
