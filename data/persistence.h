// Store lifecycle: fresh shared directory, defaults, auto-save, shared tables.
#pragma once

#include <functional>
#include <string>
#include <string_view>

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

// The auto-save text over the store: when it decodes and its data version is
// accepted, its values replace those in the store and keys it lacks keep
// theirs (the table defaults at start); false (logged) and the store
// unchanged otherwise. Caller holds the lock.
bool ApplyAutoSave(std::string_view text);
// Removes keys no table knows; returns how many. Caller holds the lock.
int CleanInvalidData();

// Rewrites the shared copy of the current values. Caller holds the lock.
void SyncKVData();

}  // namespace data
