// The payload of an echo to the apps.
#pragma once

#include <string>

namespace msg {

// {"Value":value}
std::string EchoPayload(const std::string& value);

}  // namespace msg
