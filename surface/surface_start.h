// Brings the control surface up at start-up: the serial links and the surface
// state, then (after start-up installed the features) the four surface tasks.
#pragma once

#include <cstdint>
#include <span>

namespace surface {

// The serial links, the surface state and the groups; takes the mixer-state
// lock for its state steps.
void BuildSurface(bool boardEnabled);

// The surface's dispatcher steps and command rows. Once, at start-up; caller
// holds the mixer-state lock.
void InstallSurfaceSteps();

// The link and surface input tasks; after the features are installed.
void StartSurfaceTasks();

// Meter rendering for one DSP meter block; takes the mixer-state lock.
// Nothing to do without a board.
void SurfaceMeterCallback(std::span<const uint8_t> meter);
// Empty meters while the DSP sends none.
void SurfaceMeterSilence();

}  // namespace surface
