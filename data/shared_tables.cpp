/*
 * Turns the store's in-memory maps into JSON files in one shared directory. Setup empties the
 * directory first and writes the tables after defaults and auto-save are merged; preparing it
 * later would hide or delete them. SyncKVData afterwards rewrites "default" through the same
 * single-table writer.
 */
#include "data/shared_tables.h"

#include <sys/mount.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>

#include "data/json_text.h"
#include "data/persistence.h"
#include "data/store.h"
#include "logger/logger.h"
#include "platform/board_root.h"
#include "platform/dir_entries.h"
#include "platform/file_util.h"

namespace data {

bool WriteSharedTable(const std::string& name, const std::string& json) {
  std::string error;
  const std::string path = platform::BoardPath(fmt::format("{}/{}", sharedDataDir, name));
  if (!platform::WriteFileAtomically(path, json, 0666, &error)) {
    LOG_DEBUG(error);
    return false;
  }
  return true;
}

void WriteSharedTables() {
  LOG_DEBUG("Save default data");
  // Replaces the raw auto-save copy that loadAutoSave may have put under this name with the merged
  // values.
  if (!WriteSharedTable("default", EncodeSortedObject(DataKVMap))) return;
  if (!WriteSharedTable("map", EncodeSortedObject(UiToDataMap))) return;
  std::map<std::string_view, std::string> flatUiKeys;
  for (const auto& [dataKey, uiKeys] : DataToUiMap) {
    std::string& flat = flatUiKeys[dataKey];
    // The bar goes before each key, so keys a and b give "|a|b" and an empty list gives an empty
    // string.
    for (const auto& k : uiKeys) (flat += '|') += k;
  }
  if (!WriteSharedTable("uiMap", EncodeSortedObject(flatUiKeys))) return;
  if (!WriteSharedTable("recallMap", EncodeSortedObject(KeyRecallFlag))) return;
  if (!WriteSharedTable("dspMap", EncodeSortedObject(DataDspPara))) return;
  if (!WriteSharedTable("defaultValue", EncodeSortedObject(DataDefault))) return;
  WriteSharedTable("routeValue", EncodeSortedObject(RouteValueString));
}

void PrepareSharedDirectory() {
  LOG_DEBUG("Mount tmpfs");
  const std::string dir = platform::BoardPath(sharedDataDir);
  // Unmounting first keeps mounts from stacking across restarts; failure, as when nothing is
  // mounted, is only logged.
  if (::umount2(dir.c_str(), 0) != 0) LOG_DEBUG("umount", dir, std::strerror(errno));
  if (::mount("tmpfs", dir.c_str(), "tmpfs", 0, "") == 0) return;
  LOG_DEBUG("mount", dir, std::strerror(errno));
  // Without the right to mount, start from an empty directory all the same.
  std::error_code ec;
  for (const auto& entry : platform::DirectoryEntries(dir, ec)) {
    // A separate error per entry lets the loop go on past one that cannot be removed.
    std::error_code removeError;
    std::filesystem::remove_all(entry.path(), removeError);
    if (removeError) LOG_DEBUG("Remove", entry.path().string(), removeError.message());
  }
}

}  // namespace data
