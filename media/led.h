// The surface LEDs the player and recorder switch ("/play", "/record").
// The surface installs its setLED here at start-up; until then a switch
// only logs.
#pragma once

#include <functional>
#include <string>

namespace media {

using LedSwitch = std::function<void(const std::string& led, const std::string& stat)>;

// A second switch is refused (logged) until an empty one removes the first.
void InstallLedSwitch(LedSwitch fn);

// stat is "on" or "off". Caller holds the mixer-state lock.
void setLED(const std::string& led, const std::string& stat);

}  // namespace media
