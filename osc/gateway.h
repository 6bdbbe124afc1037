// The OSC gateway: show-control tools (cue players, button decks, tablet
// layouts) read and change the mixer over OSC 1.0 on UDP. Every change enters
// the same input path as an MQTT app's, as client "osc", so the DSP, the
// surface and every app see it; every change from anywhere reaches the OSC
// subscribers.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "osc/osc_config.h"

namespace osc {

// What the gateway needs from the service above it.
struct OscHost {
  std::string Version;  // answered on "/info"
  // The name of scene n (1 = the first of the list the apps show); called
  // with the mixer-state lock held.
  std::function<std::optional<std::string>(int)> SceneNameAt;
  // Is a scene of this name in that list? Lock held as above.
  std::function<bool(const std::string&)> SceneListed;
};

// Opens the UDP port and starts the gateway's two tasks; false, logged, when
// the port cannot be bound (the service goes on without OSC). Installs the
// store change observer: once, at start-up, after the store is built.
bool StartOscGateway(const OscConfig& config, OscHost host);

}  // namespace osc
