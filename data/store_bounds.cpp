#include "data/store_bounds.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "data/auto_save.h"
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
logger::LimitEpisode freeKeysLeftOut;

// Persistent keys outside the tables that the service sets or apps are told
// to use: always saved, whatever made-up keys sit beside them.
bool isNamedFreeKey(std::string_view key) {
  static const std::unordered_set<std::string_view> named{
      "/_system/_default/timezoneOffset", "/_system/_default/dspBooted", "/_system/_default/appRestartTimes",
      "/_system/_default/expIoVer",       "/_recorder/_stat/music",
  };
  return named.count(key) != 0;
}

bool isFreeKey(std::string_view key) { return IsPersistentKey(key) && !IsTableKey(key) && !isNamedFreeKey(key); }

// When each free key was last stored, so a saved file keeps the newest. Keys
// from a file or set by the service itself have none and count as oldest.
struct FreeKeyAges {
  std::unordered_map<std::string, uint64_t> storedAt;
  uint64_t clock = 0;

  void Touch(std::string_view key) {
    storedAt[std::string(key)] = ++clock;
    // Keys the store no longer holds go once they could outnumber the rest.
    if (storedAt.size() > 2 * kMaxOtherKeys)
      std::erase_if(storedAt, [](const auto& entry) { return !DataKVMap.contains(entry.first); });
  }
  uint64_t Of(std::string_view key) const {
    auto it = storedAt.find(std::string(key));
    return it == storedAt.end() ? 0 : it->second;
  }
};
FreeKeyAges freeKeyAges;  // under MixerStateMutex, as the store

// Bytes one member adds to the object: quoted key, colon, quoted value, comma.
size_t memberBytes(std::string_view key, std::string_view value) {
  return JsonEscapedSize(key) + JsonEscapedSize(value) + 6;
}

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
  if (ParamKeys().Find(key) == KeyTable::kNone && DataKVMap.OtherCount() >= kMaxOtherKeys &&
      !DataKVMap.contains(key)) {
    if (uint64_t before = 0; otherKeys.Bite(&before))
      LOG_WARN("Store holds", kMaxOtherKeys, "keys no table names; new key refused:", key,
               "refused in the episode before:", before);
    return false;
  }
  // Through operator[], so that the store counts the change for the saver.
  DataKVMap[key] = std::move(value);
  if (isFreeKey(key)) freeKeyAges.Touch(key);
  NoteStoreChange();
  return true;
}

std::string EncodePersistentStore() {
  nlohmann::json obj = nlohmann::json::object();
  struct Free {
    std::string_view key;
    const std::string* value;
    uint64_t storedAt;
  };
  std::vector<Free> freeKeys;
  for (const auto& [key, value] : DataKVMap) {
    if (!IsPersistentKey(key)) continue;
    if (isFreeKey(key))
      freeKeys.push_back({key, &value, freeKeyAges.Of(key)});
    else
      obj[std::string(key)] = value;
  }
  // Newest first; keys of one age in byte order, so a file reads the same.
  std::sort(freeKeys.begin(), freeKeys.end(), [](const Free& a, const Free& b) {
    return a.storedAt != b.storedAt ? a.storedAt > b.storedAt : a.key < b.key;
  });
  size_t used = 0;
  size_t kept = 0;
  for (; kept < freeKeys.size(); ++kept) {
    used += memberBytes(freeKeys[kept].key, *freeKeys[kept].value);
    if (used > kMaxFreeKeyFileBytes) break;
    obj[std::string(freeKeys[kept].key)] = *freeKeys[kept].value;
  }
  if (kept < freeKeys.size()) {
    if (uint64_t before = 0; freeKeysLeftOut.Bite(&before))
      LOG_WARN("Saved file leaves out", freeKeys.size() - kept, "keys no table names beyond", kMaxFreeKeyFileBytes,
               "bytes, oldest first; saves that left keys out in the episode before:", before);
  }
  return obj.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace data
