/*
 * Turns scenes into the JSON text the apps display and looks up list entries by name.
 */
#include "scene/scene_list.h"

#include <algorithm>

#include <nlohmann/json.hpp>

namespace scene {

std::string EncodeSceneList(const std::vector<Scene>& scenes) {
  // Starts as null, and push_back turns it into an array at the first scene, so no scenes gives
  // null instead of [].
  nlohmann::ordered_json list = nullptr;
  for (const auto& s : scenes) list.push_back(nlohmann::ordered_json{{"Name", s.Name}, {"Time", s.Time}});
  nlohmann::ordered_json out;
  out["Scenes"] = list;
  return out.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::vector<Scene>::iterator FindScene(const std::string& name) {
  return std::find_if(localScenes.begin(), localScenes.end(), [&](const Scene& s) { return s.Name == name; });
}

}  // namespace scene
