// The DSP process and the UI application on the service's named pipes.
#pragma once

#include "sim/options.h"

namespace sim {

// Runs the chosen peers until SIGTERM or SIGINT (or the parent's death):
// records every frame the service writes to them, sends meter blocks at a
// steady rate, and writes packets on command (sim/peer_control.h). Pipes the
// service has not made yet, or makes anew, are picked up as they appear.
// Returns the exit status.
int RunPipePeers(const SimOptions& options);

}  // namespace sim
