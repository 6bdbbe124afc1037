// The payload of an echo to the apps.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

namespace msg {

// {"Value":value}
inline std::string EchoPayload(const std::string& value) {
  return nlohmann::json{{"Value", value}}.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace msg
