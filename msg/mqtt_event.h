// Turns a message from the broker into a UI event.
#pragma once

#include <string>

#include "mqtt/inbound_queue.h"

namespace msg {

// Every app is a user: its rights are checked.
void mqttEventCallback(const std::string& topic, const std::string& payload, const mqtt::Publisher& from);

}  // namespace msg
