/*
 * Opens a FIFO for reading and waits on a set of them with poll. Both waits share one loop. It
 * works out the time left anew on each round, so an interrupting signal does not push the deadline
 * back.
 */
#include "dsp/inbound_pipe.h"

#include <fcntl.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "logger/logger.h"
#include "platform/board_root.h"

namespace dsp {

int OpenInboundPipe(const char* boardPath) {
  const std::string path = platform::BoardPath(boardPath);
  int fd = ::open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    logger::StdLog(std::string("error opening file: open ") + path + ": " + std::strerror(errno));
    // Other tasks are running: end without running static destructors under them.
    std::_Exit(1);
  }
  return fd;
}

bool WaitReadable(std::span<pollfd> pipes) { return WaitReadableUntil(pipes, std::nullopt) == PipeWait::Readable; }

PipeWait WaitReadableUntil(std::span<pollfd> pipes, std::optional<std::chrono::steady_clock::time_point> deadline) {
  using namespace std::chrono;
  for (auto& p : pipes) p.events = POLLIN;
  for (;;) {
    int timeoutMs = -1;
    if (deadline) {
      // Rounded up, so the wait never ends before the deadline.
      const auto left = ceil<milliseconds>(*deadline - steady_clock::now()).count();
      // Capped so the count fits an int: with 90 s left, poll waits up to 60 s and the next round
      // takes the remaining 30.
      timeoutMs = left <= 0 ? 0 : left >= 60'000 ? 60'000 : static_cast<int>(left);
    }
    const int n = ::poll(pipes.data(), pipes.size(), timeoutMs);
    // An error or hang-up on a descriptor also ends the wait here, so callers test revents for
    // POLLIN.
    if (n > 0) return PipeWait::Readable;
    if (n == 0 && deadline && steady_clock::now() >= *deadline) return PipeWait::TimedOut;
    if (n < 0 && errno != EINTR) return PipeWait::Failed;
  }
}

}  // namespace dsp
