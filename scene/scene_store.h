// Scenes: snapshots of the whole parameter store, one file each, and the
// ordered list the apps show. Every operation runs on the task that delivered
// its command, with the mixer-state lock held; none reports to its caller.
// Names that are not plain (scene/names.h) are refused with a log line.
#pragma once

#include <map>
#include <string>

#include "msg/ui_event.h"

namespace scene {

// Writes the store into the scene file. False when it could not be written.
bool SceneSaveData(const std::string& scene);

struct SceneCheck {
  bool valid = false;
  std::string message;  // "Scene file valid", "Scene file invalid", "Scene file version too low"
  std::string bytes;    // the file as read, when valid
  std::map<std::string, std::string> values;
};

// Reads the file once and tests its data version.
SceneCheck CheckSceneFile(const std::string& scene);

// Recalls the scene named by the payload value into the store, the UI
// application (through the shared "default" file) and the surface. Input
// stays locked until the UI application reports "/syncDataFinish".
void SceneLoadData(const msg::UiEventParsed& event);

void SceneNew();
void SceneDelete(const std::string& scene);
void SceneUp(const std::string& scene);
void SceneDown(const std::string& scene);
void SceneCopy(const std::string& scene);
void SceneRename(const std::string& scene, const std::string& newName);

// Start-up: a new list from the scene directory, sorted by name.
void SceneLocalListInit();
// Appends the scene files not listed yet, by name, with their modification times.
void SceneLocalListUpdate();
void listLocalScenes();

}  // namespace scene
