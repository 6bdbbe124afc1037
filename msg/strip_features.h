// Steps of the dispatcher that belong to the surface, the channel links, the
// mute and VCA groups and the insert chain. Each is one named call here; the
// feature that owns a step installs it at start-up (msg/ cannot reach up into
// the feature folders). A step nobody installed does nothing. Caller holds the
// mixer-state lock.
#pragma once

#include <functional>
#include <utility>

#include "logger/logger.h"
#include "msg/data_change.h"
#include "msg/ui_event.h"

namespace msg {

using EventStep = std::function<void(const UiEventParsed&)>;
using MirrorStep = std::function<void(const UiEventParsed&, const DataChangeEvent&)>;
using ChangeStep = std::function<void(const DataChangeEvent&)>;

// The installable steps, in the order the dispatcher runs them.
struct StripSteps {
  EventStep InsertSlot;
  EventStep OfferToSurface;
  MirrorStep MirrorOntoLinkedChannel;
  EventStep UpdateGroupsOnOutputMute;
  EventStep UpdateChannelStrip;
  EventStep UpdateVcaMasterMute;
  EventStep UpdateMuteGroupMaster;
  EventStep SwitchChannelLink;
  // Run by the data-change pipeline for ghost changes, after the echo.
  ChangeStep ShowGhostChange;
};

// Installed steps, read by the dispatcher.
const StripSteps& InstalledStripSteps();

// A feature installs its step at start-up, before any event is dispatched. A
// step installed already is not replaced: refused, logged, false.
StripSteps& MutableStripSteps();
template <class Step>
bool InstallStripStep(Step StripSteps::*member, Step step, const char* name) {
  Step& slot = MutableStripSteps().*member;
  if (slot && step) {
    LOG_ERROR("Dispatcher step installed twice, refused:", name);
    return false;
  }
  slot = std::move(step);
  return true;
}

// "/insertSlot1" and "/insertSlot2" change an insert slot, not a parameter.
bool IsInsertSlotPara(const std::string& para);
void InsertSlot(const UiEventParsed& event);

// Shows an event that did not come from the surface on the surface.
void OfferToSurface(const UiEventParsed& event);

// Sends a change of a linked channel to its partner first.
void MirrorOntoLinkedChannel(const UiEventParsed& event, const DataChangeEvent& record);

// Output mute of a mute or VCA group member.
void UpdateGroupsOnOutputMute(const UiEventParsed& event);

// Phantom power, mute-group and VCA-group membership of a strip.
void UpdateChannelStrip(const UiEventParsed& event);

// Mute of a VCA master.
void UpdateVcaMasterMute(const UiEventParsed& event);

// Mute of a mute-group master.
void UpdateMuteGroupMaster(const UiEventParsed& event);

// A ghost change of an output mute, solo or fader shown on the surface.
void ShowGhostChange(const DataChangeEvent& record);

// Link switch of a channel pair.
void SwitchChannelLink(const UiEventParsed& event);

}  // namespace msg
