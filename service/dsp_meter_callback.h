// What the service does with each DSP meter block.
#pragma once

#include <cstdint>
#include <span>

namespace service {

// The DSP is alive: resets the supervision timer and refreshes the WebSocket
// meter frame. Runs on the meter task.
void dspMeterCallback(std::span<const uint8_t> meter);

// The DSP has stopped sending meters: every meter falls to the floor rather
// than freezing at its last level. Leaves the supervision timer alone.
void dspMeterSilenceCallback();

}  // namespace service
