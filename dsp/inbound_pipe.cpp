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

bool WaitReadable(std::span<pollfd> pipes) {
  for (auto& p : pipes) p.events = POLLIN;
  for (;;) {
    int n = ::poll(pipes.data(), pipes.size(), -1);
    if (n > 0) return true;
    if (n < 0 && errno != EINTR) return false;
  }
}

}  // namespace dsp
