// The service's own MQTT client "dm" over the network: one connection to the
// configured broker, subscribed to the apps' topics, draining the publish
// queue. With the embedded broker running, in_process.h attaches it instead.
#pragma once

#include <functional>
#include <string>

#include "mqtt/inbound_queue.h"

namespace mqtt {

struct MQTTModule {
  std::string MQTTurl;  // "127.0.0.1:1883"
  std::function<void(const std::string& topic, const std::string& payload, const Publisher& from)> MQTTEventCallback;
};

// Connects, subscribes and runs the publish task; runs on a task of its own.
// A failed first connection ends the service.
void Setup(const MQTTModule& m);

// The filters every app topic arrives on.
inline constexpr const char* kSubscriptions[] = {"/client/+/dataChange/+/+/+", "/client/+/command/+/+/+",
                                                 "/client/+/dataRequest/", "/client/+/statusRequest/",
                                                 "/client/+/rightsRequest/", "/client/+/deviceToken/"};

}  // namespace mqtt
