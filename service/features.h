// Every feature's command rows, dispatcher steps and hooks, installed in one
// place in the order they run.
#pragma once

namespace service {

// Once, at start-up: after the store and the surface state are built, before
// the surface tasks and the MQTT client start. Takes the mixer-state lock.
void InstallFeatures();

}  // namespace service
