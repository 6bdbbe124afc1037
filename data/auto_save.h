// The auto-save file: the store's persistent keys, read at the next start.
#pragma once

namespace data {

// Writes the auto-save file now (the UI's shutdown command). Caller holds
// MixerStateMutex.
void AutoSave();

// Writes the auto-save file whenever the store has changed, as AutoSaveTimer
// says when. Runs for the life of the process; takes MixerStateMutex to read
// the store and writes the file outside it, so the mixer never waits on the
// flash.
[[noreturn]] void AutoSaveTask();

// Wakes the task at once for a change through StoreValue (an app's, a
// scene's); other writes to the store are seen within a second.
void NoteStoreChange();

// Deletes the auto-save file, and no later change writes it again in this run
// (the restart-loop guard: the next start begins from the table defaults).
void RemoveAutoSave();

}  // namespace data
