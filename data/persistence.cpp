#include "data/persistence.h"

#include <cstdlib>
#include <set>

#include "data/data_version.h"
#include "data/json_text.h"
#include "data/param_tables.h"
#include "data/shared_tables.h"
#include "data/store.h"
#include "data/store_bounds.h"
#include "logger/logger.h"
#include "platform/board_root.h"
#include "platform/file_util.h"

namespace data {
namespace {

DataModule module;

void makeWorkingDirectories() {
  for (const char* dir :
       {"/data/local/tmp/scene", "/data/local/tmp/scenePack", "/data/local/tmp/data", "/data/local/tmp/Pipe"})
    platform::MakeDir(platform::BoardPath(dir), 0777);
}

// Loads the auto-save over the table defaults when its version is accepted.
void loadAutoSave() {
  const std::string path = platform::BoardPath(autoSavePath);
  std::string error;
  auto text = platform::ReadFile(path, &error);
  if (!text) {
    LOG_ERROR(error);
    platform::RemoveFile(path);
    return;
  }
  LOG_INFO("Read auto save file");
  if (!ApplyAutoSave(*text)) {
    platform::RemoveFile(path);
    return;
  }
  if (!platform::CopyFile(path, platform::BoardPath(fmt::format("{}/default", sharedDataDir)), 0666, &error)) {
    logger::StdLog(error);
    // Other tasks are running: end without running static destructors under them.
    std::_Exit(1);
  }
}

}  // namespace

void Setup(const DataModule& m) {
  LOG_DEBUG("Data module v0.0", "{DbPath:" + m.DbPath + "}");
  module = m;
  makeWorkingDirectories();
  PrepareSharedDirectory();
  InitDataMap();
  loadAutoSave();

  DataKVMap["/_system/_default/dataVersion"] = dataVersion;
  DataKVMap["/_recorder/_stat/play"] = "idle";
  DataKVMap["/_recorder/_stat/record"] = "idle";
  DataKVMap["/_recorder/_stat/music"] = "0";

  if (module.SetVersionCB) module.SetVersionCB();
  WriteSharedTables();
}

bool ApplyAutoSave(std::string_view text) {
  std::string error;
  auto saved = DecodeTextObject(text, &error);
  if (!saved) {
    LOG_ERROR("Read auto save data err", error);
    return false;
  }
  auto ver = saved->find("/_system/_default/dataVersion");
  const std::string version = ver == saved->end() ? std::string() : ver->second;
  LOG_INFO("Read auto save data successfully, version", version);
  if (!DataVerCheck(version)) {
    LOG_ERROR("Auto save data version invalid");
    return false;
  }
  LOG_INFO("Auto save data version valid");
  // The saved values over the table defaults: a key the file lacks (added to
  // the tables since it was written) keeps its default. One switch of the
  // whole map, as the pipe readers may look at it meanwhile.
  TextMap loaded = DataKVMap;
  for (const auto& [key, value] : *saved) loaded[key] = value;
  DataKVMap.swap(loaded);
  if (int removed = CleanInvalidData(); removed > 0) LOG_INFO("CleanInvalidData removed keys:", removed);
  return true;
}

int CleanInvalidData() {
  std::set<std::string> invalid;  // sorted, so the log reads the same every start
  for (const auto& [key, value] : DataKVMap)
    if (!IsPersistentKey(key)) invalid.emplace(key);
  for (const auto& key : invalid) {
    LOG_INFO("Remove invalid data key", key);
    DataKVMap.erase(key);
  }
  return static_cast<int>(invalid.size());
}

void SyncKVData() {
  LOG_INFO("Sync data");
  WriteSharedTable("default", EncodePersistentStore());
}

}  // namespace data
