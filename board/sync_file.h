// Flushes file-system buffers so that what was written reaches removable media.
#pragma once

#include <string>

namespace board {

// Runs the board's "sync"; path only names what was written, for the log.
// A failure is logged and otherwise ignored.
void SyncFile(const std::string& path);

}  // namespace board
