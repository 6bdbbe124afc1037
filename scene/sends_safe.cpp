/*
 * Overwrites a scene's send values with the store's current ones for buses marked safe, before the
 * scene is recalled. The bus is parsed from each key and looked up in flags read once per call.
 */
#include "scene/sends_safe.h"

#include <array>
#include <string_view>

#include "data/store.h"

namespace scene {
namespace {

constexpr int kBuses = 8;
constexpr std::string_view kSendPrefix = "/_send/sendBus";

// Indexed by bus number, 1 to 8; slot 0 stays false because SendBusOf uses 0 for "no send".
std::array<bool, kBuses + 1> safeBuses() {
  std::array<bool, kBuses + 1> safe{};
  for (int n = 1; n <= kBuses; ++n)
    safe[n] = data::GetValue("/_system/_default/sendsSafeBus" + std::to_string(n)) == "1";
  return safe;
}

}  // namespace

int SendBusOf(const std::string& dataKey) {
  const size_t at = dataKey.find(kSendPrefix);
  if (at == std::string::npos) return 0;
  const size_t digit = at + kSendPrefix.size();
  // In "/_ch3/_send/sendBus2Gain" the prefix starts at 5 and is 14 long, so the digit is at 19.
  if (digit >= dataKey.size() || dataKey[digit] < '1' || dataKey[digit] > '0' + kBuses) return 0;
  // "sendBus1" but not a "sendBus12" that no mixer has.
  if (digit + 1 < dataKey.size() && dataKey[digit + 1] >= '0' && dataKey[digit + 1] <= '9') return 0;
  return dataKey[digit] - '0';
}

bool KeepSafeSends(std::map<std::string, std::string>& sceneValues) {
  const auto safe = safeBuses();
  bool any = false;
  for (int n = 1; n <= kBuses; ++n) any = any || safe[n];
  if (!any) return false;
  bool replaced = false;
  for (auto& [key, value] : sceneValues) {
    const int bus = SendBusOf(key);
    if (bus == 0 || !safe[bus]) continue;
    auto current = data::DataKVMap.find(key);
    // A key the store lacks keeps the scene's value; an equal value does not count as replaced,
    // which spares the caller a re-encoding.
    if (current == data::DataKVMap.end() || current->second == value) continue;
    value = std::string(current->second);
    replaced = true;
  }
  return replaced;
}

}  // namespace scene
