/*
 * Wraps a broker message and its publisher's identity into an event for the user input chain.
 */
#include "msg/mqtt_event.h"

#include "logger/logger.h"
#include "msg/segments.h"
#include "msg/user_input.h"

namespace msg {

void mqttEventCallback(const std::string& topic, const std::string& payload, const mqtt::Publisher& from) {
  LOG_DEBUG("MQTT message received", topic);
  const auto segments = SplitSegments(topic);
  UiEvent event;
  event.Topic = topic;
  event.Payload = payload;
  // "/client/app1/command/..." gives "/command"; a shorter topic gives an empty type.
  event.Type = segments.size() >= 3 ? segments[2] : std::string();
  UserInputEventHandle(event, EventUser{from.user, from.clientId});
}

}  // namespace msg
