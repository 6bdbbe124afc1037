#include "media/recorder.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <mutex>
#include <thread>

#include "board/sync_file.h"
#include "board/usb_stick.h"
#include "data/state_lock.h"
#include "data/store.h"
#include "dsp/pipes.h"
#include "logger/event_guard.h"
#include "logger/logger.h"
#include "media/led.h"
#include "media/player.h"
#include "media/record_file.h"
#include "media/record_writer.h"
#include "media/wav_header.h"
#include "msg/dispatcher.h"
#include "msg/replies.h"
#include "platform/board_root.h"

namespace media {
namespace {

constexpr const char* kRecordStatKey = "/_recorder/_stat/record";
const dsp::UiCommandCmd lowSpaceNotice{"dm", "system", "ui", "msg", kLowSpaceMessage};
const dsp::UiCommandCmd cannotCreateNotice{"dm", "system", "ui", "msg", "Record file cannot be created on USB storage"};

// The recorder context. The buffer is a ring of two halves: filled, handed
// and freed count bytes ever appended, handed to the writer and written
// back, so a half is reused only once the writer is done with it.
struct RecContext {
  std::mutex mu;
  std::condition_variable spaceFreed;
  std::unique_ptr<uint8_t[]> writeBuf;
  uint64_t filled = 0, handed = 0, freed = 0;
  bool recording = false;
  std::shared_ptr<RecordFile> file;
  uint64_t collected = 0;  // PCM bytes collected for the current file
  int64_t tzOffsetMs = 0;  // read at the start, so a split never waits for the store
  msg::UiEventParsed gEventParsed;
  uint64_t generation = 0;  // one more at every start and stop
  std::atomic<uint64_t> remainSize{0};
  uint64_t splitSize = recordSplitSize;
  // The reader is taking a block off the pipe: a stop waits for it, so the
  // recording ends with everything the engine had written before the stop.
  bool blockInHand = false;
  std::condition_variable blockHandled;
};

// How long a stop waits for a block the engine has only begun to write.
constexpr auto kBlockInHandWait = std::chrono::seconds(1);

RecContext& ctx() {
  static RecContext c;
  return c;
}

RecordWriter& writer() {
  static RecordWriter w;
  return w;
}

int64_t int64OrZero(const std::string& text) {
  if (text.empty()) return 0;
  errno = 0;
  char* end = nullptr;
  const long long v = std::strtoll(text.c_str(), &end, 10);
  return errno == 0 && *end == '\0' ? v : 0;
}

// The test setting, kept below what the 32-bit header sizes can describe.
uint64_t splitSizeSetting() {
  const char* text = std::getenv(kSplitSizeTestEnv);
  const int64_t v = text ? int64OrZero(text) : 0;
  const uint64_t limit = kMaxWavDataBytes - kWriteBufSize;
  if (v <= 0) return recordSplitSize;
  LOG_INFO("Record split size from test setting", v);
  return std::min<uint64_t>(static_cast<uint64_t>(v), limit);
}

void subtractRemain(uint64_t bytes) {
  auto& remain = ctx().remainSize;
  uint64_t now = remain.load();
  while (!remain.compare_exchange_weak(now, now > bytes ? now - bytes : 0)) {
  }
}

// The state command of the triggering event: its client and module, "stat"
// "record".
void sendRecordState(const msg::UiEventParsed& ev, const std::string& value) {
  msg::UiEventParsed state = ev;
  state.Submodule = "/_stat";
  state.Para = "/record";
  state.Payload.Value = value;
  msg::WriteUiCommandFromUIEvent(state);
}

void showState(bool recording) {
  data::DataKVMap[kRecordStatKey] = recording ? "recording" : "idle";
  setLED("/record", recording ? "on" : "off");
}

// Hands what was appended since the last hand-over to the writer for the
// current file. Holds c.mu.
void handOffLocked(RecContext& c) {
  if (c.filled == c.handed) return;
  const uint8_t* data = c.writeBuf.get() + c.handed % kWriteBufSize;
  const size_t length = c.filled - c.handed;
  c.handed = c.filled;
  writer().Post([file = c.file, data, length] {
    if (file->WritePCM(data, length)) subtractRemain(length);
    auto& c = ctx();
    std::lock_guard lock(c.mu);
    c.freed += length;
    c.spaceFreed.notify_all();
  });
}

// Closes the current file and goes on in a new one; the writer does both
// after the rest, so the reader never waits for the stick here.
void splitLocked(RecContext& c) {
  LOG_DEBUG("Record size exceeds max", c.collected);
  LOG_DEBUG("Split record file");
  handOffLocked(c);
  auto next = std::make_shared<RecordFile>(RecordFileName(std::time(nullptr), c.tzOffsetMs));
  LOG_DEBUG("Record path", next->path());
  writer().Post([old = c.file, next] {
    old->Close();
    if (auto error = next->Create(); !error.empty()) LOG_DEBUG("Create record file error", error);
    ctx().remainSize = getUsbMassStorageRemain();
  });
  c.file = std::move(next);
  c.collected = 0;
}

void blockHandledLocked(RecContext& c) {
  c.blockInHand = false;
  c.blockHandled.notify_all();
}

void waitForBlockInHandLocked(RecContext& c, std::unique_lock<std::mutex>& lock) {
  if (!c.blockInHand) return;
  LOG_DEBUG("Record stop waits for the block being read");
  if (!c.blockHandled.wait_for(lock, kBlockInHandWait, [&] { return !c.blockInHand; }))
    LOG_WARN("Record stop without the block being read");
}

// False when the recording ended while the reader waited for a free half.
bool waitForSpaceLocked(RecContext& c, std::unique_lock<std::mutex>& lock) {
  auto fits = [&] { return c.filled + kRecBlockSize - c.freed <= kWriteBufSize; };
  if (fits()) return true;
  LOG_WARN("Record writer behind, waiting for a free half");
  const uint64_t generation = c.generation;
  c.spaceFreed.wait(lock, fits);
  return c.recording && c.generation == generation;
}

void autoStop(uint64_t generation) {
  data::MixerStateGuard guard(data::MixerStateMutex);
  msg::UiEventParsed trigger;
  {
    auto& c = ctx();
    std::lock_guard lock(c.mu);
    if (!c.recording || c.generation != generation) return;
    trigger = c.gEventParsed;
  }
  msg::SendNotice(lowSpaceNotice);
  RecordStopInternal(trigger);
}

// Marks the recorder idle and has the writer finish the file after every
// earlier half; the "stopped" state goes out once the file is complete.
void finish(const msg::UiEventParsed& stateEvent) {
  showState(false);
  std::shared_ptr<RecordFile> file;
  {
    auto& c = ctx();
    std::unique_lock lock(c.mu);
    if (c.recording) waitForBlockInHandLocked(c, lock);
    if (c.recording) {
      LOG_DEBUG(c.handed % kWriteBufSize < kWriteHalfSize ? "End at 1st half" : "End at 2st half");
      handOffLocked(c);
      c.recording = false;
      ++c.generation;
      file = std::move(c.file);
    }
  }
  if (!file) {
    sendRecordState(stateEvent, "idle");
    return;
  }
  writer().Post([file, stateEvent] {
    file->Close();
    board::SyncFile(file->path());
    data::MixerStateGuard guard(data::MixerStateMutex);
    sendRecordState(stateEvent, "idle");
    MusicListUpdate(false);
  });
}

// A start that cannot go on leaves everything idle and says why.
void refuse(const msg::UiEventParsed& ev, const dsp::UiCommandCmd& reason) {
  LOG_INFO("Record start refused", reason.Value);
  showState(false);
  sendRecordState(ev, "idle");
  msg::SendNotice(reason);
}

bool readBlock(int fd, uint8_t* block, std::string& error) {
  size_t got = 0;
  while (got < kRecBlockSize) {
    ssize_t n = ::read(fd, block + got, kRecBlockSize - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      error = n == 0 ? "end of pipe" : std::strerror(errno);
      return false;
    }
    got += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

uint64_t getUsbMassStorageRemain() {
  if (!board::UsbStickInMountTable()) return 0;
  struct statvfs fs {};
  if (::statvfs(platform::BoardPath(board::kUsbDir).c_str(), &fs) != 0) return 0;
  return static_cast<uint64_t>(fs.f_bavail) * fs.f_frsize;
}

void RecordServiceInit() {
  const std::string path = platform::BoardPath(dsp::recordDataPipe);
  ::unlink(path.c_str());
  if (::mkfifo(path.c_str(), 0666) != 0) {
    LOG_ERROR("Make named pipe file error:", std::strerror(errno));
    logger::StdLog("Make named pipe file error: " + std::string(std::strerror(errno)));
    std::_Exit(1);
  }
  ::chmod(path.c_str(), 0666);
  auto& c = ctx();
  {
    std::lock_guard lock(c.mu);
    // Left uninitialised: its pages become resident only once a recording fills them.
    if (!c.writeBuf) c.writeBuf = std::make_unique_for_overwrite<uint8_t[]>(kWriteBufSize);
    c.splitSize = splitSizeSetting();
  }
  writer();
  c.remainSize = getUsbMassStorageRemain();
  LOG_DEBUG("Mass storage remain", c.remainSize.load());
}

void RecordReadThread() {
  LOG_DEBUG("Record thread");
  const std::string path = platform::BoardPath(dsp::recordDataPipe);
  const int fd = ::open(path.c_str(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) {
    logger::StdLog("error opening file: open " + path + ": " + std::strerror(errno));
    std::_Exit(1);
  }
  auto recBuf = std::make_unique<uint8_t[]>(kRecBlockSize);
  auto& c = ctx();
  for (;;) {
    pollfd readable{fd, POLLIN, 0};
    if (::poll(&readable, 1, -1) < 0 && errno == EINTR) continue;
    RecordBlockArriving();
    std::string error;
    if (readBlock(fd, recBuf.get(), error)) {
      logger::HandleOneEvent("RecordReadThread", dsp::recordDataPipe, [&] { RecordDataReceived(recBuf.get()); });
    } else {
      {
        std::lock_guard lock(c.mu);
        blockHandledLocked(c);
      }
      LOG_DEBUG("Read record data error", error);
      // Not a wait for anything: keeps a broken pipe from spinning.
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  }
}

void RecordBlockArriving() {
  auto& c = ctx();
  std::lock_guard lock(c.mu);
  c.blockInHand = true;
}

void RecordDataReceived(const uint8_t* block) {
  auto& c = ctx();
  std::unique_lock lock(c.mu);
  // A stop waiting for the block gets the lock only once it is kept, or once
  // the lock is let go below to wait for space or to stop, when it needs it no more.
  blockHandledLocked(c);
  if (!c.recording) return;  // idle: read and dropped
  if (c.collected >= c.splitSize) splitLocked(c);
  if (c.remainSize.load() < recordMinSize) {
    const uint64_t generation = c.generation;
    lock.unlock();
    autoStop(generation);
    return;
  }
  if (!waitForSpaceLocked(c, lock)) return;
  std::memcpy(c.writeBuf.get() + c.filled % kWriteBufSize, block, kRecBlockSize);
  c.filled += kRecBlockSize;
  c.collected += kRecBlockSize;
  if (c.filled % kWriteHalfSize == 0) {
    LOG_DEBUG(c.filled % kWriteBufSize == 0 ? "Write 2nd half pcm" : "Write first half pcm");
    handOffLocked(c);
  }
}

void RecordStart(const msg::UiEventParsed& ev) {
  auto& c = ctx();
  bool recording;
  {
    std::lock_guard lock(c.mu);
    recording = c.recording;
  }
  if (recording) {
    LOG_INFO("Record start while recording ignored");
    sendRecordState(ev, "recording");
    return;
  }
  const bool mounted = board::UsbStickInMountTable();
  const uint64_t remain = getUsbMassStorageRemain();
  LOG_DEBUG("Mass storage remain", remain);
  if (!mounted) return refuse(ev, msg::notices::noUsb);
  if (remain < recordMinSize) return refuse(ev, lowSpaceNotice);

  const int64_t tz = int64OrZero(data::GetValue("/_system/_default/timezoneOffset"));
  auto file = std::make_shared<RecordFile>(RecordFileName(std::time(nullptr), tz));
  if (auto error = file->Create(); !error.empty()) {
    LOG_DEBUG("Create record file error", error);
    return refuse(ev, cannotCreateNotice);
  }
  LOG_DEBUG("Record path", file->path());
  {
    // Recording before the engine is told, so its first block is kept.
    std::lock_guard lock(c.mu);
    c.recording = true;
    ++c.generation;
    c.file = std::move(file);
    c.collected = 0;
    c.handed = c.filled;
    c.tzOffsetMs = tz;
    c.gEventParsed = ev;
    c.remainSize = remain;
  }
  msg::WriteUiCommandFromUIEvent(ev);
  showState(true);
  sendRecordState(ev, "recording");
}

void RecordStop(const msg::UiEventParsed& ev) {
  msg::WriteUiCommandFromUIEvent(ev);
  finish(ev);
}

void RecordStopInternal(const msg::UiEventParsed& trigger) {
  msg::UiEventParsed stop;
  stop.EventType = "/command";
  stop.Client = trigger.Module == "/_recorder" ? trigger.Client : "/dm";
  stop.Module = "/_recorder";
  stop.Submodule = "/_transport";
  stop.Para = "/stopRec";
  LOG_INFO("Record stopped by the service");
  msg::WriteUiCommandFromUIEvent(stop);
  finish(stop);
}

void RecordWriterPost(std::function<void()> job) { writer().Post(std::move(job)); }

void RecordWriterFlush() { writer().Flush(); }

}  // namespace media
