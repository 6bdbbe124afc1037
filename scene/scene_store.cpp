// Saving, checking and loading scenes.
#include "scene/scene_store.h"

#include "board/sync_file.h"
#include "data/data_version.h"
#include "data/json_text.h"
#include "data/persistence.h"
#include "data/store.h"
#include "data/store_bounds.h"
#include "logger/logger.h"
#include "msg/data_change.h"
#include "msg/replies.h"
#include "platform/board_root.h"
#include "scene/names.h"
#include "scene/scene_files.h"
#include "scene/scene_list.h"
#include "scene/scene_load_steps.h"
#include "scene/sends_safe.h"
#include "scene/ui_message.h"

namespace scene {
namespace {

constexpr const char* kVersionKey = "/_system/_default/dataVersion";

SceneCheck invalid() { return {false, "Scene file invalid", {}, {}}; }

// Values of recallable keys go into the store; the peers learn them from the
// shared "default" file, not one frame per parameter.
void recallValues(const std::map<std::string, std::string>& values) {
  for (const auto& [key, value] : values) {
    auto flag = data::KeyRecallFlag.find(key);
    if (flag == data::KeyRecallFlag.end() || !flag->second || value == "NULL") continue;
    msg::RecallData(key, value);
  }
}

}  // namespace

bool SceneSaveData(const std::string& scene) {
  if (!IsPlainName(scene)) {
    LOG_WARN("Scene name refused", scene);
    return false;
  }
  LOG_DEBUG("Save data to", scene);
  ShowUiMessage("Save scene to " + scene);
  if (!WriteSceneFile(scene, data::EncodePersistentStore())) return false;
  board::SyncFile(scenePath + scene);
  return true;
}

SceneCheck CheckSceneFile(const std::string& scene) {
  std::string error;
  auto bytes = ReadSceneFile(scene, &error);
  if (!bytes) {
    LOG_DEBUG("Scene file invalid", error);
    return invalid();
  }
  auto values = data::DecodeTextObject(*bytes, &error, /*nullIsError=*/true);
  if (!values) {
    LOG_DEBUG("Scene file invalid", scene, error);
    return invalid();
  }
  auto version = values->find(kVersionKey);
  const std::string ver = version == values->end() ? std::string() : version->second;
  LOG_DEBUG("Scene version", ver);
  if (version == values->end() || !data::DataVerCheck(ver)) {
    LOG_DEBUG("Scene file version too low");
    return {false, "Scene file version too low", {}, {}};
  }
  LOG_DEBUG("Scene file valid");
  return {true, "Scene file valid", std::move(*bytes), std::move(*values)};
}

void SceneLoadData(const msg::UiEventParsed& event) {
  const std::string& scene = event.Payload.Value;
  LOG_DEBUG("Load data from", event.Client, event.Module + event.Submodule + event.Para, scene);
  if (!IsPlainName(scene)) {
    LOG_WARN("Scene name refused", scene);
    return;
  }
  SceneCheck check = CheckSceneFile(scene);
  if (!check.valid) {
    ShowUiMessage(check.message);
    return;
  }
  // The peers read the recall from the file below: sends kept safe must be
  // the current values there too, not only in the store.
  if (KeepSafeSends(check.values)) check.bytes = data::EncodeSortedObject(check.values);
  const std::string notice = "Load scene from " + scene;
  ShowUiMessage(notice);

  const auto& steps = InstalledSceneLoadSteps();
  steps.lockInput();
  // The UI application reads the scene from the shared file: the bytes just
  // checked, not a second read that might differ.
  WriteStateFile(platform::BoardPath(std::string(data::sharedDataDir) + "/default"), check.bytes);
  // This one record keeps its slashes; the UI application expects it so.
  msg::SendNotice({"/dm", "/_system", "/_default", "/syncData", notice});
  recallValues(check.values);
  if (auto listed = FindScene(scene); listed != localScenes.end()) currentScene = *listed;

  steps.CBStatInit();
  steps.ModConfigInit();
  steps.Sync48VStat();
  LOG_DEBUG("Load data finish", currentScene.Name, currentScene.Time);
}

}  // namespace scene
