// Channel links: channel 2k-1 and 2k as a stereo pair whose shared
// parameters move together. Caller holds the mixer-state lock.
#pragma once

#include <string>

#include "msg/data_change.h"
#include "msg/ui_event.h"

namespace surface {

// Links channel index mod (0..15) with its neighbour: the odd one of the
// pair takes every shared parameter of the even one.
void setLink(int mod, const msg::UiEventParsed& eventParsed);
void unsetLink(int mod, const std::string& client);

// "/_ch3/_eq/gain1" gives "/_eq/gain1".
std::string dataKeyToLinkPara(const std::string& key);

// True for an event that a link made; such events are never mirrored again.
bool FromLink(const msg::UiEventParsed& event);

// The dispatcher's link steps.
void MirrorOntoLinkedChannel(const msg::UiEventParsed& event, const msg::DataChangeEvent& record);
void SwitchChannelLink(const msg::UiEventParsed& event);

// "/_system/_link/chLink" and "/unLink".
void RegisterLinkCommands();

}  // namespace surface
