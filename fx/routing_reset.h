// The routing matrix back to its factory state.
#pragma once

namespace fx {

// Stores every routing row's default, tells the UI application and the DSP
// about each recalled row, then asks the apps to resync their routing view.
// A row the DSP cannot be told about ends the reset there, without the sync.
// Caller holds the mixer-state lock.
void ResetRouting();

}  // namespace fx
