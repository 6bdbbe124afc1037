// The local scene list the apps display, and the current scene.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace msg {

struct Scene {
  std::string Name;
  int64_t Time = 0;  // seconds since 1970-01-01 UTC
};

// Guarded by the mixer-state lock; the scene store keeps it in order.
inline std::vector<Scene> localScenes;
inline Scene currentScene;

// {"Scenes":[{"Name":..,"Time":..},..]}, or {"Scenes":null} for no scenes.
std::string EncodeSceneList(const std::vector<Scene>& scenes);

}  // namespace msg
