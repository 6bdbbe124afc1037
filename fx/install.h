// Hooks the insert chain and the routing preset into the dispatcher.
#pragma once

namespace fx {

// The insert-slot step, the insert re-sync on audio ready and data sync, and
// the "/_routing/_preset" rows. Run once at start-up, under the state lock,
// before any event is dispatched.
void InstallFxSteps();

}  // namespace fx
