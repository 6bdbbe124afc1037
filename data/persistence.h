// Store lifecycle: fresh shared directory, defaults, auto-save, shared tables.
#pragma once

#include <functional>
#include <string>

namespace data {

struct DataModule {
  std::string DbPath;  // not used
  std::function<void(const std::string& key, const std::string& value)> DspWriteDataChangeCB;
  std::function<void()> SetVersionCB;
};

inline constexpr const char* autoSavePath = "/data/local/tmp/autoSave";
inline constexpr const char* sharedDataDir = "/data/local/tmp/data";

// Brings the store up at start. The caller holds MixerStateMutex.
void Setup(const DataModule& m);

// Removes keys no table knows; returns how many. Caller holds the lock.
int CleanInvalidData();

// Writes the auto-save file (shutdown command). Caller holds the lock.
void AutoSave();

// Rewrites the shared copy of the current values. Caller holds the lock.
void SyncKVData();

}  // namespace data
