// The WAV recorder: PCM from the media engine's "recordData" pipe, collected
// in a 4 MiB double buffer and written to the stick by one ordered writer.
//
// Locking: the recorder's own lock guards the buffer and the recording; it is
// taken after the mixer-state lock, never before. The reader task takes only
// the recorder lock for each block, so a busy dispatcher never holds up the
// pipe; the stop and the start run under the mixer-state lock.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "msg/ui_event.h"

namespace media {

inline constexpr size_t kRecBlockSize = 8192;
inline constexpr size_t kWriteBufSize = 4194304;
inline constexpr size_t kWriteHalfSize = kWriteBufSize / 2;
// 3600 s and 1800 s of audio at 176400 bytes per second.
inline constexpr uint64_t recordSplitSize = 635040000;
inline constexpr uint64_t recordMinSize = 317520000;
inline constexpr const char* kLowSpaceMessage = "USB storage remain size is less then 30 mins recording";
// Lowers the split size, for tests that cannot record an hour.
inline constexpr const char* kSplitSizeTestEnv = "ZR56_TEST_RECORD_SPLIT_SIZE";

// Start-up, once, before RecordReadThread: the pipe, the buffer, the writer.
void RecordServiceInit();

// The reader task; never returns.
[[noreturn]] void RecordReadThread();

// The reader is about to take a block off the pipe: a stop from now on
// waits until RecordDataReceived has it. Caller holds neither lock.
void RecordBlockArriving();

// One block from the pipe. Caller holds neither lock.
void RecordDataReceived(const uint8_t* block);

// "rec": start recording. Caller holds the mixer-state lock.
void RecordStart(const msg::UiEventParsed& ev);

// "stopRec" from an app or the engine. Caller holds the mixer-state lock.
void RecordStop(const msg::UiEventParsed& ev);

// A stop the service decides (stick removed, space running out): the engine
// is told "/stopRec". Caller holds the mixer-state lock.
void RecordStopInternal(const msg::UiEventParsed& trigger);

// Free bytes of the file system mounted at the USB directory; 0 when the
// mount table does not show the stick or the file system cannot be queried.
uint64_t getUsbMassStorageRemain();

// Tests: a job on the recorder's writer, after everything posted so far;
// waiting until everything posted so far has run.
void RecordWriterPost(std::function<void()> job);
void RecordWriterFlush();

}  // namespace media
