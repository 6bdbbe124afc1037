#include "msg/ui_output.h"

#include <nlohmann/json.hpp>

#include "logger/logger.h"
#include "mqtt/publish.h"
#include "msg/secret_mask.h"
#include "msg/ui_event_parse.h"

namespace msg {

void UiOutputEventHandle(const UiEvent& event) {
  LOG_DEBUG("UI message out", "{" + event.Type, event.Topic, event.Value, ForLog(event.Topic, event.Payload) + "}");
  std::string payload = event.Payload;
  if (event.Topic.find("/timeSync") != std::string::npos) {
    auto decoded = DecodeMsgPayload(payload);
    const std::string value = decoded ? decoded->Value : std::string();
    payload = nlohmann::json{{"Value", "/" + std::to_string(currentMusicID.load()) + value}}.dump(
        -1, ' ', false, nlohmann::json::error_handler_t::replace);
  }
  if (event.Topic.find("/musicList") != std::string::npos) return;
  mqtt::PublishMsg(event.Topic, payload);
}

}  // namespace msg
