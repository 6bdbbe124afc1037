// "/_system/_scene": the list replies; the scene store's own rows join it.
#include <algorithm>
#include <filesystem>

#include <nlohmann/json.hpp>

#include "msg/command_handlers.h"
#include "msg/replies.h"
#include "msg/scene_list.h"
#include "platform/board_root.h"
#include "service/usb_storage.h"

namespace msg {
namespace {

// Names on the stick that look like scene packs, sorted.
std::string scenePackList() {
  std::vector<std::string> packs;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(platform::BoardPath(service::kUsbDir), ec)) {
    std::string name = entry.path().filename().string();
    if (name.find("SceneExport") != std::string::npos) packs.push_back(std::move(name));
  }
  std::sort(packs.begin(), packs.end());
  nlohmann::ordered_json out;
  out["Packs"] = packs.empty() ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(packs);
  return out.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace

void HandleSystemScene(const UiEventParsed& event) {
  if (event.Para == "/get") {
    ReplyPipeAware(event, EncodeSceneList(localScenes));
  } else if (event.Para == "/getCurrent") {
    ReplyPipeAware(event, ValueReply(event, currentScene.Name));
  } else if (event.Para == "/getPack") {
    ReplyPipeAware(event, scenePackList());
  }
}

}  // namespace msg
