/*
 * Encodes one UI packet, checking each field first so that its length fits two hex digits and it
 * holds no packet delimiter.
 */
#include "sim/ui_packet.h"

#include <fmt/format.h>

namespace sim {
namespace {

constexpr char kSeparator = ',';

bool fits(const std::string& field, const char* name, std::string* error) {
  if (field.size() > 0xFF) {
    if (error) *error = fmt::format("{} is {} bytes, at most 255 fit", name, field.size());
    return false;
  }
  // The explicit length 2 keeps the zero byte in the search set.
  if (field.find_first_of(std::string_view("|\0", 2)) != std::string::npos) {
    if (error) *error = fmt::format("{} holds '|' or a zero byte", name);
    return false;
  }
  return true;
}

}  // namespace

std::optional<std::string> EncodeUiPacket(const std::string& key, const std::string& value,
                                          const std::string& responseId, std::string* error) {
  if (!fits(key, "key", error) || !fits(value, "value", error) || !fits(responseId, "response id", error))
    return std::nullopt;
  // Key "/a", value "1" and an empty response id give "|02/a,011,00".
  return fmt::format("|{:02X}{}{}{:02X}{}{}{:02X}{}", key.size(), key, kSeparator, value.size(), value, kSeparator,
                     responseId.size(), responseId);
}

}  // namespace sim
