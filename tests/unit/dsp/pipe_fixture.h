// A board root with the DSP link set up, and read ends on its pipes so a
// test sees exactly the bytes the service wrote.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>

#include "dsp/link.h"
#include "dsp/pipes.h"
#include "tests/unit/support/temp_board_root.h"

namespace testsupport {

class DspPipes {
 public:
  explicit DspPipes(bool enabled = true) {
    // Start-up makes the working directories before the link.
    if (enabled) std::filesystem::create_directories(root_.Path("/data/local/tmp/Pipe"));
    dsp::DspModule link;
    link.IsBoardEnable = enabled;
    dsp::Setup(link);
    if (!enabled) return;
    for (const char* pipe : dsp::kAllPipes) {
      int fd = ::open(root_.Path(pipe).c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
      // Room for the largest frame, so a writer never waits on this reader.
      ::fcntl(fd, F_SETPIPE_SZ, 1 << 20);
      fds_[pipe] = fd;
    }
  }
  ~DspPipes() {
    for (auto& [pipe, fd] : fds_) ::close(fd);
  }
  DspPipes(const DspPipes&) = delete;
  DspPipes& operator=(const DspPipes&) = delete;

  // Everything written into the pipe since the last call.
  std::string Take(const char* pipe) {
    std::string bytes;
    char buffer[65536];
    ssize_t n;
    while ((n = ::read(fds_.at(pipe), buffer, sizeof buffer)) > 0) bytes.append(buffer, static_cast<size_t>(n));
    return bytes;
  }

  const TempBoardRoot& Root() const { return root_; }

 private:
  TempBoardRoot root_;
  std::map<std::string, int> fds_;
};

}  // namespace testsupport
