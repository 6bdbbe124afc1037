#include "data/store_bounds.h"

#include <unordered_set>

#include "data/json_text.h"
#include "data/param_tables.h"
#include "data/store.h"
#include "logger/limit_episode.h"
#include "logger/logger.h"

namespace data {
namespace {

// The rows are fixed tables, so this set never changes once built.
const std::unordered_set<std::string>& commandRowKeys() {
  static const std::unordered_set<std::string> keys = [] {
    std::unordered_set<std::string> out;
    for (const auto& r : commandSysPara) out.insert("/_system/_" + r.sub + "/" + r.para);
    for (const auto& r : CommandRoutingPara) out.insert("/_routing/_" + r.sub + "/" + r.para);
    for (const auto& r : recorderPara) out.insert("/_recorder/_" + r.sub + "/" + r.para);
    out.insert("/_system/_default/dataVersion");
    return out;
  }();
  return keys;
}

logger::LimitEpisode longValues;
logger::LimitEpisode otherKeys;

}  // namespace

bool IsTableKey(std::string_view key) {
  return DataToUiMap.contains(key) || commandRowKeys().count(std::string(key)) != 0;
}

bool IsPersistentKey(std::string_view key) {
  return IsTableKey(key) || key.starts_with("/_system/_default/") || key.starts_with("/_recorder/_stat/");
}

bool StoreValue(std::string_view key, std::string value) {
  if (value.size() > kMaxStoredValueBytes) {
    if (uint64_t before = 0; longValues.Bite(&before))
      LOG_WARN("Value longer than", kMaxStoredValueBytes, "bytes not stored:", key, value.size(),
               "bytes; refused in the episode before:", before);
    return false;
  }
  auto it = DataKVMap.find(key);
  if (it != DataKVMap.end()) {
    (*it).second = std::move(value);
    return true;
  }
  if (ParamKeys().Find(key) == KeyTable::kNone && DataKVMap.OtherCount() >= kMaxOtherKeys) {
    if (uint64_t before = 0; otherKeys.Bite(&before))
      LOG_WARN("Store holds", kMaxOtherKeys, "keys no table names; new key refused:", key,
               "refused in the episode before:", before);
    return false;
  }
  DataKVMap[key] = std::move(value);
  return true;
}

std::string EncodePersistentStore() {
  nlohmann::json obj = nlohmann::json::object();
  for (const auto& [key, value] : DataKVMap)
    if (IsPersistentKey(key)) obj[std::string(key)] = value;
  return obj.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace data
