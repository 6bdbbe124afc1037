/*
 * Builds the JSON text of the pipe records by joining fixed member names to their values, which
 * keeps the members in the order written here. Text values pass through JsonString for quoting and
 * escaping; integers go in as plain digits.
 */
#include "dsp/records_json.h"

#include <nlohmann/json.hpp>

#include "dsp/json_number.h"

namespace dsp {

std::string JsonString(const std::string& text) {
  // The library's default handler throws on invalid UTF-8; replacing keeps the record.
  return nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::optional<std::string> EncodeJson(const DspCmd& cmd) {
  auto value = FormatJsonNumber(cmd.Value);
  if (!value) return std::nullopt;
  return "{\"Par\":" + std::to_string(cmd.Par) + ",\"Value\":" + *value + "}";
}

std::string EncodeJson(const UiDataChangeCmd& cmd) {
  return "{\"Client\":" + JsonString(cmd.Client) + ",\"Uikey\":" + JsonString(cmd.Uikey) +
         ",\"Module\":" + JsonString(cmd.Module) + ",\"Submodule\":" + JsonString(cmd.Submodule) +
         ",\"Para\":" + JsonString(cmd.Para) + ",\"Value\":" + JsonString(cmd.Value) +
         ",\"Ghost\":" + std::to_string(cmd.Ghost) + "}";
}

std::string EncodeJson(const UiCommandCmd& cmd) {
  return "{\"Client\":" + JsonString(cmd.Client) + ",\"Module\":" + JsonString(cmd.Module) +
         ",\"Submodule\":" + JsonString(cmd.Submodule) + ",\"Para\":" + JsonString(cmd.Para) +
         ",\"Value\":" + JsonString(cmd.Value) + "}";
}

std::string EncodeJson(const UiResponse& response) {
  // Payload goes in as a string, not as nested JSON: {"a":1} is sent as "{\"a\":1}".
  return "{\"ResponseID\":" + JsonString(response.ResponseID) + ",\"Payload\":" + JsonString(response.Payload) + "}";
}

}  // namespace dsp
