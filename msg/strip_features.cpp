#include "msg/strip_features.h"

namespace msg {

bool IsInsertSlotPara(const std::string& para) { return para == "/insertSlot1" || para == "/insertSlot2"; }

void InsertSlot(const UiEventParsed&) {}

void OfferToSurface(const UiEventParsed&) {}

void MirrorOntoLinkedChannel(const UiEventParsed&, const DataChangeEvent&) {}

void UpdateGroupsOnOutputMute(const UiEventParsed&) {}

void UpdateChannelStrip(const UiEventParsed&) {}

void UpdateVcaMasterMute(const UiEventParsed&) {}

void UpdateMuteGroupMaster(const UiEventParsed&) {}

void SwitchChannelLink(const UiEventParsed&) {}

}  // namespace msg
