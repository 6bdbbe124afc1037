// Steps of the dispatcher that belong to the surface, the channel links, the
// mute and VCA groups and the insert chain. Each is one named call here so
// that those features can fill it in place; until they land, each does
// nothing. Caller holds the mixer-state lock.
#pragma once

#include "msg/data_change.h"
#include "msg/ui_event.h"

namespace msg {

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

// Link switch of a channel pair.
void SwitchChannelLink(const UiEventParsed& event);

}  // namespace msg
