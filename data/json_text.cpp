#include "data/json_text.h"

namespace data {

std::optional<nlohmann::json> ParseJsonObject(std::string_view text, std::string* error) {
  nlohmann::json doc;
  try {
    doc = nlohmann::json::parse(text);
  } catch (const nlohmann::json::exception& e) {
    if (error) *error = e.what();
    return std::nullopt;
  }
  if (!doc.is_object()) {
    if (error) *error = "not a JSON object";
    return std::nullopt;
  }
  return doc;
}

std::optional<std::map<std::string, std::string>> DecodeTextObject(std::string_view text, std::string* error,
                                                                   bool nullIsError) {
  auto parsed = ParseJsonObject(text, error);
  if (!parsed) return std::nullopt;
  const nlohmann::json& doc = *parsed;
  std::map<std::string, std::string> out;
  for (const auto& [key, value] : doc.items()) {
    if (value.is_null() && !nullIsError) {
      out[key] = "";
      continue;
    }
    if (!value.is_string()) {
      if (error) *error = "value of " + key + " is not a string";
      return std::nullopt;
    }
    out[key] = value.get<std::string>();
  }
  return out;
}

}  // namespace data
