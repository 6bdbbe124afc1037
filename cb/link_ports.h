// The ports Setup opened; null when the board is disabled or a port did not
// open. Set before any task starts and never changed afterwards.
#pragma once

#include "cb/serial_port.h"

namespace cb {

SerialPort* SurfacePort();
SerialPort* BridgePort();

// A task with nothing to serve: waits for good without waking.
[[noreturn]] void IdleForever();

}  // namespace cb
