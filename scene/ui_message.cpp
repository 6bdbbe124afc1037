/*
 * Wraps message texts and the scene-list signal as five-field notices for msg::SendNotice.
 */
#include "scene/ui_message.h"

#include "msg/replies.h"

namespace scene {

void ShowUiMessage(const std::string& text) { msg::SendNotice({"dm", "system", "ui", "msg", text}); }

void sendSceneSync() { msg::SendNotice({"dm", "system", "scene", "sync", ""}); }

}  // namespace scene
