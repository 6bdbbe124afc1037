// One named pipe that the service writes frames into. The write end stays open
// between frames (opening a FIFO per frame cost more than the write itself),
// and it is write-only, so the kernel tells when no peer reads: a frame for an
// absent peer is lost at once, as it was when every frame had its own open and
// close, and a full pipe whose peer has gone never blocks the writer.
#pragma once

#include <chrono>
#include <mutex>
#include <string_view>

namespace dsp {

class OutboundPipe {
 public:
  constexpr explicit OutboundPipe(const char* boardPath) : boardPath_(boardPath) {}
  OutboundPipe(const OutboundPipe&) = delete;
  OutboundPipe& operator=(const OutboundPipe&) = delete;

  // kBounded waits for room at most the given limit.
  enum class Wait { kUntilWritten, kNo, kBounded };

  // True when the frame is written, or lost because no peer has the pipe open.
  // Without waiting, false when the pipe has no room for the whole frame now
  // (nothing of it is written); frames longer than the pipe's atomic size are
  // then never tried, since half a frame would have to be finished by waiting.
  // With a bounded wait, false when the room did not come within the limit
  // (nothing of it written); a frame longer than the atomic size, once
  // begun, is finished however long that takes.
  bool Write(std::string_view frame, Wait wait, std::chrono::milliseconds limit = {});

 private:
  enum class Opened { kYes, kNoPeer };
  Opened openLocked();
  void closeLocked();
  bool writeLocked(std::string_view frame, Wait wait, std::chrono::milliseconds limit);

  const char* const boardPath_;
  std::mutex mu_;  // one frame at a time, whichever task writes it
  int fd_ = -1;
};

}  // namespace dsp
