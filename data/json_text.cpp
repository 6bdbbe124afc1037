/*
 * Parses and checks JSON texts, turning a parse exception into an error text, and counts an upper
 * bound for the size of an escaped string.
 */
#include "data/json_text.h"

namespace data {

size_t JsonEscapedSize(std::string_view text) {
  size_t size = 0;
  // Counts bytes, not characters: a two-byte é counts 6, although it takes 2 when written as it
  // is.
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte == '"' || byte == '\\' || byte == '\b' || byte == '\f' || byte == '\n' || byte == '\r' || byte == '\t')
      size += 2;
    else if (byte < 0x20)
      size += 6;  // \u00XX
    else if (byte >= 0x80)
      size += 3;
    else
      size += 1;
  }
  return size;
}

std::optional<nlohmann::json> ParseJsonObject(std::string_view text, std::string* error) {
  nlohmann::json doc;
  try {
    doc = nlohmann::json::parse(text);
  } catch (const nlohmann::json::exception& e) {
    if (error) *error = e.what();
    return std::nullopt;
  }
  // A bare array, string or number parses without an exception, so the type needs its own test.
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
      // One bad value drops the whole map, including the entries already decoded.
      if (error) *error = "value of " + key + " is not a string";
      return std::nullopt;
    }
    out[key] = value.get<std::string>();
  }
  return out;
}

}  // namespace data
