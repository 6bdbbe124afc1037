// Collects what one logger writes during a test.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "logger/logger.h"
#include "platform/file_util.h"

namespace testsupport {

class LogCapture {
 public:
  explicit LogCapture(logger::Logger& target) : target_(target) {
    char pattern[] = "/tmp/zr56log.XXXXXX";
    fd_ = ::mkstemp(pattern);
    // mkstemp has replaced the X characters in the pattern by now, so this is the real file name.
    path_ = pattern;
    target_.SetOutput(fd_);
  }
  ~LogCapture() {
    // The logger must let go of the descriptor before it is closed, or later log lines would go to
    // a closed or reused one.
    target_.SetOutput(-1);
    ::close(fd_);
    ::unlink(path_.c_str());
  }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  // Reads through the path, so the write position of the logger's descriptor is not moved.
  std::string Text() const { return platform::ReadFile(path_).value_or(""); }

 private:
  logger::Logger& target_;
  int fd_ = -1;
  std::string path_;
};

}  // namespace testsupport
