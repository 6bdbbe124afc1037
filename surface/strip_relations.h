// Channel links, mute and VCA groups, copy and paste and RS485 access join
// the dispatcher and the bridge here.
#pragma once

namespace surface {

// Builds the copy manifests; before any event is dispatched.
void PrepareCopyPaste();

// Rebuilds the groups from the store and installs the dispatcher steps,
// command rows and the RS485 handler. After the surface state was built;
// caller holds the mixer-state lock.
void StartStripRelations();

}  // namespace surface
