// The service's own MQTT client: one connection to the embedded broker,
// subscribed to the apps' topics, draining the publish queue.
#pragma once

#include <functional>
#include <string>

namespace mqtt {

struct MQTTModule {
  std::string MQTTurl;  // "127.0.0.1:1883"
  std::function<void(const std::string& topic, const std::string& payload)> MQTTEventCallback;
};

// Connects, subscribes and runs the publish task; runs on a task of its own.
// A failed first connection ends the service.
void Setup(const MQTTModule& m);

// The filters every app topic arrives on.
inline constexpr const char* kSubscriptions[] = {"/client/+/dataChange/+/+/+", "/client/+/command/+/+/+",
                                                 "/client/+/dataRequest/", "/client/+/statusRequest/"};

}  // namespace mqtt
