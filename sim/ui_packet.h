// Packets as the UI application writes them into the service's uiPut pipes:
//   "|" LK key "," LV value "," LR responseId, lengths as two hex digits.
#pragma once

#include <optional>
#include <string>

namespace sim {

// nullopt when a field is longer than 255 bytes or holds "|" or a zero byte,
// which the packet form cannot carry.
std::optional<std::string> EncodeUiPacket(const std::string& key, const std::string& value,
                                          const std::string& responseId, std::string* error = nullptr);

}  // namespace sim
