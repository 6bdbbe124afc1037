// Compact JSON texts of the store's maps, members in ascending key order.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace data {

// Encodes any map of key to string/number/bool; invalid UTF-8 in a value is
// replaced rather than failing the whole file.
template <class Map>
std::string EncodeSortedObject(const Map& map) {
  nlohmann::json obj = nlohmann::json::object();
  for (const auto& [key, value] : map) obj[key] = value;
  return obj.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// Bytes text takes between the quotes of a JSON string as the service writes
// it: an escape for quotes, backslashes and control bytes (six for most of
// those), and at most three for each byte above ASCII (an invalid one becomes
// U+FFFD). An upper bound, so a size limit counted with it holds.
size_t JsonEscapedSize(std::string_view text);

// The text as one JSON object; nullopt with the error otherwise.
std::optional<nlohmann::json> ParseJsonObject(std::string_view text, std::string* error);

// Decodes a JSON object whose values are all strings; nullopt with the error
// otherwise. A null value reads as "" unless nullIsError.
std::optional<std::map<std::string, std::string>> DecodeTextObject(std::string_view text, std::string* error,
                                                                   bool nullIsError = false);

}  // namespace data
