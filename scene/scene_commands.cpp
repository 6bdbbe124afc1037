// The command rows of the scene store, the scene packs and the preset
// libraries, installed into the dispatcher's command table at start-up.
#include "scene/scene_commands.h"

#include <nlohmann/json.hpp>

#include "board/usb_stick.h"
#include "logger/logger.h"
#include "msg/command_handlers.h"
#include "msg/replies.h"
#include "platform/text.h"
#include "scene/libraries.h"
#include "scene/names.h"
#include "scene/scene_list.h"
#include "scene/scene_load_steps.h"
#include "scene/scene_packs.h"
#include "scene/scene_store.h"
#include "scene/ui_message.h"

namespace scene {
namespace {

// The member of a JSON record, its key matched without regard to case.
const nlohmann::json* member(const nlohmann::json& record, const char* key) {
  // A text that failed to parse ends here too, since it is not an object. The pointer returned
  // leads into the record and is valid only while that record lives.
  if (!record.is_object()) return nullptr;
  for (const auto& [k, v] : record.items())
    if (platform::EqualsNoCase(k, key)) return &v;
  return nullptr;
}

nlohmann::json parseRecord(const std::string& text) {
  // Without exceptions, bad JSON gives a discarded value, in which member() finds nothing.
  return nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
}

std::string textMember(const nlohmann::json& record, const char* key) {
  const nlohmann::json* v = member(record, key);
  return v && v->is_string() ? v->get<std::string>() : std::string();
}

// SceneRenameEvent {Scene, Rename}.
void renameScene(const std::string& value) {
  const nlohmann::json record = parseRecord(value);
  // A missing or non-text member arrives as an empty name, which SceneRename refuses.
  SceneRename(textMember(record, "Scene"), textMember(record, "Rename"));
}

// ExportSceneRequest {Scenes}; names that are not text are left out.
void exportScenes(const std::string& value) {
  const nlohmann::json record = parseRecord(value);
  const nlohmann::json* list = member(record, "Scenes");
  std::vector<std::string> scenes;
  if (list && list->is_array())
    for (const auto& name : *list)
      if (name.is_string()) scenes.push_back(name.get<std::string>());
  // Called with an empty vector when the record has no list.
  SceneExport(scenes);
}

void importPack(const std::string& value) {
  // The value is appended to the stick's directory, so it must be a single name: "../x" would lead
  // out of that directory.
  if (!IsPlainName(value)) {
    LOG_WARN("Scene pack name refused", value);
    return;
  }
  SceneImport(board::kUsbDir + value);
}

// The rows that change the list; the apps then fetch it again.
bool changeList(const std::string& para, const std::string& value) {
  // The result tells whether the command belongs to this group, not whether the list changed: a
  // delete of an unknown scene also returns true.
  if (para == "/new") {
    SceneNew();
  } else if (para == "/delete") {
    SceneDelete(value);
  } else if (para == "/copy") {
    SceneCopy(value);
  } else if (para == "/up") {
    SceneUp(value);
  } else if (para == "/down") {
    SceneDown(value);
  } else if (para == "/rename") {
    renameScene(value);
  } else if (para == "/import") {
    importPack(value);
  } else if (para == "/importAll") {
    SceneImportAll();
  } else {
    return false;
  }
  return true;
}

void handleScene(const msg::UiEventParsed& event) {
  const std::string& para = event.Para;
  const std::string& value = event.Payload.Value;
  // Tried first, and the sync follows whatever the outcome of the change. A para that matches
  // neither this group nor a row below gets no reply.
  if (changeList(para, value)) {
    sendSceneSync();
  } else if (para == "/save") {
    SceneSaveData(value);
  } else if (para == "/load") {
    SceneLoadData(event);
  } else if (para == "/export") {
    exportScenes(value);
  } else if (para == "/get") {
    msg::ReplyPipeAware(event, EncodeSceneList(localScenes));
  } else if (para == "/getCurrent") {
    // Only the bare name needs wrapping by ValueReply; the scene list is already encoded as a JSON
    // object.
    msg::ReplyPipeAware(event, msg::ValueReply(event, currentScene.Name));
  } else if (para == "/getPack") {
    msg::ReplyPipeAware(event, ScenePackList());
  }
}

void handleLibrary(const msg::UiEventParsed& event) {
  // Whatever is neither a save nor a load is tried as a slot name, and SetLibSlotName drops a para
  // that does not contain "name".
  if (event.Para == "/save" || event.Para == "/load") LibSaveLoad(event);
  else SetLibSlotName(event);
}

void handleSyncDataFinish(const msg::UiEventParsed& event) {
  // The report that the sync has finished is what releases the input; other paras of this
  // submodule leave the lock alone.
  if (event.Para == "/syncDataFinish") InstalledSceneLoadSteps().unLockInput();
}

}  // namespace

void InstallSceneCommands() {
  msg::RegisterCommandHandler("scene", "/_system", "/_scene", handleScene);
  msg::RegisterCommandHandler("scene", "/_system", "/_default", handleSyncDataFinish);
  // These strings must equal the kind names in the table of scene/libraries.cpp. A name registered
  // here but absent there would reach handleLibrary, and then be dropped because FindLibKind
  // returns nullptr.
  for (const char* kind : {"peqLib", "dynamicLib", "reverbLib", "geqLib", "delayLib", "modulationLib"})
    msg::RegisterCommandHandler("scene", "/_system", std::string("/_") + kind, handleLibrary);
}

}  // namespace scene
