// UI changes to surface feedback: a change from anywhere but the surface is
// dressed as a surface event (a forced button state or a fader move) and run
// through the surface logic for its effect on the surface; whole-state
// changes have their synchronisers. Caller holds the mixer-state lock.
#pragma once

#include "msg/data_change.h"
#include "msg/ui_event.h"
#include "surface/control_board_event.h"

namespace surface {

ControlBoardEvent UiEventToCbEvent(const msg::UiEventParsed& uiEvent);

// The dispatcher's surface step: translate, apply, drop the resulting UI event.
void OfferToSurface(const msg::UiEventParsed& uiEvent);

// The data-change pipeline's surface step for ghost changes of an output
// mute, solo or fader.
void ShowGhostChange(const msg::DataChangeEvent& record);

// Strip mute LEDs 1..8 with the mute-group and VCA blink.
void muteLEDSync();
// "/mg1" and "/mg2" from the store.
void SyncMGStat();
// Phantom power of the inputs whose stored state changed since the last sync.
void Sync48VStat();

}  // namespace surface
