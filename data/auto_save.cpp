#include "data/auto_save.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

#include "data/auto_save_timer.h"
#include "data/persistence.h"
#include "data/state_lock.h"
#include "data/store.h"
#include "data/store_bounds.h"
#include "logger/limit_episode.h"
#include "logger/logger.h"
#include "platform/board_root.h"
#include "platform/file_util.h"
#include "platform/wake_signal.h"

namespace data {
namespace {

// How often an idle task looks at the store's change count, for the writes
// that do not wake it.
constexpr auto kIdleLook = std::chrono::seconds(1);

platform::WakeSignal storeChanged;

// The store's persistent keys as of one moment. Numbered under
// MixerStateMutex, so a higher number is newer content.
struct StoreSnapshot {
  std::string text;
  uint64_t number = 0;
};

uint64_t snapshotsTaken = 0;  // under MixerStateMutex

StoreSnapshot takeSnapshot() { return {EncodePersistentStore(), ++snapshotsTaken}; }

// One writer of the file at a time, and never an older snapshot over a newer
// one (the shutdown command and the task both write).
struct AutoSaveFile {
  std::mutex mu;
  uint64_t written = 0;  // number of the newest snapshot written
  size_t writtenHash = 0;
  bool removed = false;  // by the restart-loop guard: changes no longer written
};
AutoSaveFile autoSaveFile;
logger::LimitEpisode autoSaveFailures;

enum class WriteResult { Written, Skipped, Failed };

WriteResult writeSnapshot(const StoreSnapshot& snapshot, bool onChange) {
  std::lock_guard lock(autoSaveFile.mu);
  if (onChange && autoSaveFile.removed) return WriteResult::Skipped;
  if (snapshot.number <= autoSaveFile.written) return WriteResult::Skipped;
  const size_t hash = std::hash<std::string>{}(snapshot.text);
  // A change that came back to the saved value costs the flash nothing.
  if (onChange && autoSaveFile.written != 0 && hash == autoSaveFile.writtenHash) {
    autoSaveFile.written = snapshot.number;
    return WriteResult::Skipped;
  }
  LOG_DEBUG("Auto save data");
  std::string error;
  if (!platform::WriteFileAtomically(platform::BoardPath(autoSavePath), snapshot.text, 0666, &error)) {
    if (!onChange)
      LOG_DEBUG(error);
    else if (uint64_t before = 0; autoSaveFailures.Bite(&before))
      LOG_ERROR("Auto save after changes failed", error, "failures in the episode before:", before);
    return WriteResult::Failed;
  }
  autoSaveFile.written = snapshot.number;
  autoSaveFile.writtenHash = hash;
  return WriteResult::Written;
}

}  // namespace

void AutoSave() { writeSnapshot(takeSnapshot(), false); }

void AutoSaveTask() {
  uint64_t seen = 0;
  {
    MixerStateGuard guard(MixerStateMutex);
    seen = DataKVMap.Changes();
  }
  AutoSaveTimer timer;
  bool retry = false;
  for (;;) {
    if (timer.Pending())
      storeChanged.WaitFor(std::max(timer.NextDue() - AutoSaveTimer::Clock::now(), AutoSaveTimer::Clock::duration{}));
    else
      storeChanged.WaitFor(kIdleLook);
    StoreSnapshot snapshot;
    {
      MixerStateGuard guard(MixerStateMutex);
      const auto now = AutoSaveTimer::Clock::now();
      if (DataKVMap.Changes() != seen || retry) {
        seen = DataKVMap.Changes();
        retry = false;
        timer.Changed(now);
      }
      if (!timer.Due(now)) continue;
      timer.Saving();
      snapshot = takeSnapshot();
    }
    // A failed write is tried again after the next quiet time.
    retry = writeSnapshot(snapshot, true) == WriteResult::Failed;
  }
}

void NoteStoreChange() { storeChanged.Notify(); }

void RemoveAutoSave() {
  std::lock_guard lock(autoSaveFile.mu);
  autoSaveFile.removed = true;
  platform::RemoveFile(platform::BoardPath(autoSavePath));
}

}  // namespace data
