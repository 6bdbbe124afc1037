// The steps of one surface exchange pass, in the order CBThread runs them
// around its port I/O. Only CBThread calls them (tests drive them directly).
#pragma once

#include <span>

#include "cb/frames.h"

namespace cb {

// Steps 1 and 2: fader targets that are due and LED bits into the state
// frame; returns the frame to send, checksum included.
StateFrame RenderStateFrame();

// Step 4: one step of each fader's send countdown; the move flag is cleared
// once it has run out.
void CountDownFaders();

// Step 7: the bytes of one read. Only a whole, valid input frame counts, and
// only while control is enabled; frames that come while it is not are kept
// as the baseline, so the first frame after enabling reports what changed
// since the last one before.
void HandleInputFrame(std::span<const uint8_t> bytes);

// Steps 8 to 10: flash timing, blink phases, the layer-switch guard.
void AdvanceLedDelays();
void AdvanceBlinkPhases();
void LowerLayerSwitchMask();

// Forgets the previous input frame (tests).
void ResetInputBaseline();

}  // namespace cb
