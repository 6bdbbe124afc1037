#include "dsp/outbound_pipe.h"

#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "logger/logger.h"
#include "platform/board_root.h"

namespace dsp {

OutboundPipe::Opened OutboundPipe::openLocked() {
  if (fd_ >= 0) return Opened::kYes;
  const std::string path = platform::BoardPath(boardPath_);
  // Without a reader a write-only open of a FIFO fails at once instead of waiting.
  int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0 && errno == ENXIO) return Opened::kNoPeer;
  // Someone removed the FIFO: the frames go into a plain file there, as they always did.
  if (fd < 0 && errno == ENOENT)
    fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NONBLOCK | O_CLOEXEC, 0666);
  if (fd < 0) {
    logger::StdLog(fmt::format("error opening file: open {}: {}", path, std::strerror(errno)));
    // A pipe that cannot be opened at all means the board is broken. Other
    // tasks are running: end without running static destructors under them.
    std::_Exit(1);
  }
  fd_ = fd;
  return Opened::kYes;
}

void OutboundPipe::closeLocked() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

bool OutboundPipe::Write(std::string_view frame, Wait wait, std::chrono::milliseconds limit) {
  std::unique_lock lock(mu_, std::defer_lock);
  if (wait == Wait::kNo) {
    if (frame.size() > PIPE_BUF || !lock.try_lock()) return false;
  } else {
    lock.lock();
  }
  return writeLocked(frame, wait, limit);
}

bool OutboundPipe::writeLocked(std::string_view frame, Wait wait, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  // A second try only when the first found the pipe without its peer before
  // writing anything: the peer may have reopened a recreated FIFO since.
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (openLocked() == Opened::kNoPeer) {
      LOG_DEBUG("No reader on", boardPath_, "frame dropped");
      return true;
    }
    std::string_view rest = frame;
    while (!rest.empty()) {
      const ssize_t n = ::write(fd_, rest.data(), rest.size());
      if (n >= 0) {
        rest.remove_prefix(static_cast<size_t>(n));
        continue;
      }
      if (errno == EINTR) continue;
      if (errno == EAGAIN) {
        // Frames up to the atomic size go in whole or not at all.
        if (wait == Wait::kNo) return false;
        pollfd p{fd_, POLLOUT, 0};
        if (wait == Wait::kBounded && rest.size() == frame.size()) {
          const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
          if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) == 0) return false;
        } else {
          ::poll(&p, 1, -1);
        }
        continue;
      }
      if (errno == EPIPE) {
        closeLocked();
        break;
      }
      LOG_DEBUG("Write DSP cmd error", std::strerror(errno));
      return true;
    }
    // Written, or the peer left in the middle and the rest went with it.
    if (rest.size() < frame.size()) return true;
  }
  LOG_DEBUG("Reader of", boardPath_, "has gone, frame dropped");
  return true;
}

}  // namespace dsp
