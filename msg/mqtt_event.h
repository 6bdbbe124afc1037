// Turns a message from the broker into a UI event.
#pragma once

#include <string>

namespace msg {

void mqttEventCallback(const std::string& topic, const std::string& payload);

}  // namespace msg
