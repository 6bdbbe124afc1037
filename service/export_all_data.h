// Diagnostic export: the logs, the auto-save and the library names in one
// archive, for support to read from a USB stick.
#pragma once

#include <string>

namespace service {

// Writes the archive at the board path destPath ("/mnt/usbhost1/export.zip"),
// replacing an earlier one. A missing file ends the archive there; the
// export reports nothing to the caller either way.
void ExportAllData(const std::string& destPath);

}  // namespace service
