// The notices the scene store and the libraries send to the UI application
// and the apps.
#pragma once

#include <string>

namespace scene {

// Shows a text in the UI message of the UI application and the apps.
void ShowUiMessage(const std::string& text);

// Tells the apps the scene list changed; they fetch it again.
void sendSceneSync();

}  // namespace scene
