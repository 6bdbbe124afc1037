// Sends safe: per bus, a system setting ("/_system/_default/sendsSafeBusN",
// "1" on) that keeps the sends of every strip to that bus as they are when a
// scene is recalled, so a musician's monitor mix survives the engineer's
// scene changes. Off by default: a recall sets everything.
#pragma once

#include <map>
#include <string>

namespace scene {

// The bus a data key sends to ("/_ch3/_send/sendBus2Gain" -> 2), 0 for a key
// that is no send.
int SendBusOf(const std::string& dataKey);

// Replaces the values of the scene's sends to safe buses by the current
// ones; true when any was replaced. Caller holds the mixer-state lock.
bool KeepSafeSends(std::map<std::string, std::string>& sceneValues);

}  // namespace scene
