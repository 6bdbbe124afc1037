/*
 * Sends outbound UI events to MQTT, rewriting the payload of one kind on the way. The song ID
 * comes from an installed hook in a function-local static, built on first use.
 */
#include "msg/ui_output.h"

#include <nlohmann/json.hpp>
#include <utility>

#include "logger/logger.h"
#include "mqtt/publish.h"
#include "msg/secret_mask.h"
#include "msg/ui_event_parse.h"
#include "platform/installed_hook.h"

namespace msg {
namespace {

platform::InstalledHook<int64_t()>& currentMusicID() {
  static platform::InstalledHook<int64_t()> id;
  return id;
}

int64_t currentMusicIDOrZero() {
  const auto& id = currentMusicID().Get();
  return id ? id() : 0;
}

}  // namespace

void InstallCurrentMusicID(std::function<int64_t()> id) {
  if (!currentMusicID().Install(std::move(id))) LOG_ERROR("Current music ID installed twice, refused");
}

void UiOutputEventHandle(const UiEvent& event) {
  LOG_DEBUG("UI message out", "{" + event.Type, event.Topic, event.Value, ForLog(event.Topic, event.Payload) + "}");
  std::string payload = event.Payload;
  if (event.Topic.find("/timeSync") != std::string::npos) {
    auto decoded = DecodeMsgPayload(payload);
    const std::string value = decoded ? decoded->Value : std::string();
    // The new value is a slash, the song ID and the old value: song 7 with "/12" gives "/7/12",
    // and an undecodable payload gives just "/7". The replace handler keeps invalid UTF-8 from
    // throwing.
    payload = nlohmann::json{{"Value", "/" + std::to_string(currentMusicIDOrZero()) + value}}.dump(
        -1, ' ', false, nlohmann::json::error_handler_t::replace);
  }
  if (event.Topic.find("/musicList") != std::string::npos) return;
  mqtt::PublishMsg(event.Topic, payload);
}

}  // namespace msg
