// Brings the control surface up at start-up: the serial links, the surface
// state, the dispatcher's surface step, the surface's command rows and the
// four surface tasks.
#pragma once

#include <cstdint>
#include <span>

namespace surface {

// Takes the mixer-state lock for its state steps.
void StartSurface(bool boardEnabled);

// Meter rendering for one DSP meter block; takes the mixer-state lock.
// Nothing to do without a board.
void SurfaceMeterCallback(std::span<const uint8_t> meter);

}  // namespace surface
