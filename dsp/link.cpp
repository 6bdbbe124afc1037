#include "dsp/link.h"

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "dsp/pipes.h"
#include "logger/logger.h"
#include "platform/board_root.h"

namespace dsp {
namespace {

DspModule module;
std::atomic<bool> enabled{false};

// A stale pipe (or a file in its place) from an earlier run is replaced, so
// no peer keeps talking into an old one.
void makePipe(const char* boardPath) {
  const std::string path = platform::BoardPath(boardPath);
  ::unlink(path.c_str());
  if (::mkfifo(path.c_str(), 0666) != 0) {
    logger::StdLog(std::string("Make named pipe file error: mkfifo ") + path + ": " + std::strerror(errno));
    // Other tasks are running: end without running static destructors under them.
    std::_Exit(1);
  }
  // mkfifo honours the umask; the peers run as other users.
  ::chmod(path.c_str(), 0666);
}

}  // namespace

void Setup(const DspModule& m) {
  LOG_DEBUG("DSP module v0.1");
  module = m;
  if (module.IsBoardEnable)
    for (const char* pipe : kAllPipes) makePipe(pipe);
  enabled.store(module.IsBoardEnable, std::memory_order_release);
}

const DspModule& Module() { return module; }

bool LinkEnabled() { return enabled.load(std::memory_order_acquire); }

}  // namespace dsp
