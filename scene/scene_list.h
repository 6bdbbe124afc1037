// The local scene list the apps display, and the current scene.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace scene {

struct Scene {
  std::string Name;
  int64_t Time = 0;  // seconds since 1970-01-01 UTC
};

// Guarded by the mixer-state lock. The order is what the apps show; it is
// not stored, a restart rebuilds the list sorted by file name.
inline std::vector<Scene> localScenes;
inline Scene currentScene;

// {"Scenes":[{"Name":..,"Time":..},..]}, or {"Scenes":null} for no scenes.
std::string EncodeSceneList(const std::vector<Scene>& scenes);

// The first entry of that name, or localScenes.end().
std::vector<Scene>::iterator FindScene(const std::string& name);

}  // namespace scene
