/*
 * Wraps a value as JSON, replacing invalid UTF-8 bytes instead of throwing.
 */
#include "msg/echo_payload.h"

#include <nlohmann/json.hpp>

namespace msg {

std::string EchoPayload(const std::string& value) {
  return nlohmann::json{{"Value", value}}.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace msg
