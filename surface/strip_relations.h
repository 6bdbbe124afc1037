// Channel links, mute and VCA groups and copy and paste join the dispatcher
// here.
#pragma once

namespace surface {

// Builds the copy manifests; before any event is dispatched.
void PrepareCopyPaste();

// Installs the dispatcher steps and the command rows of links, groups and
// copy and paste. Once, at start-up; caller holds the mixer-state lock.
void InstallStripRelations();

}  // namespace surface
