// The access-point password travels to the apps but never into a log line.
#pragma once

#include <string>
#include <string_view>

namespace msg {

// True for a key or topic that carries the access-point password.
bool CarriesSecret(std::string_view keyOrTopic);

// The value as a trace may show it: masked when the key or topic is secret.
std::string ForLog(std::string_view keyOrTopic, const std::string& value);

}  // namespace msg
