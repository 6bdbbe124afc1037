// Installs the "/_system/_scene" rows, the library rows and the unlock after
// a scene's sync into the command table. Once, at start-up, before any event.
#pragma once

namespace scene {

void InstallSceneCommands();

}  // namespace scene
