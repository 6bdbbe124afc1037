// A log file that stays bounded while the service runs: once it reaches its
// bound it moves aside once (to "<path>.1", replacing the one moved before)
// and a new file starts under the same name, on the same descriptor, so every
// writer keeps writing through the descriptor it already has.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <mutex>
#include <string>
#include <string_view>

namespace logger {

class BoundedLogFile {
 public:
  static constexpr off_t kMaxBytes = 4 * 1024 * 1024;

  // Opens path for appending (created with permission bits 0666); false with
  // errno set when it cannot be opened.
  bool Open(const std::string& path, off_t maxBytes = kMaxBytes);
  int Fd() const { return fd_.load(std::memory_order_relaxed); }

  // After n bytes went to Fd(): moves the file aside when it reached its bound.
  void Wrote(size_t n);

  // Writes data whole and counts it.
  void Append(std::string_view data);

 private:
  void moveAside();

  std::string path_;
  off_t maxBytes_ = kMaxBytes;
  std::atomic<int> fd_{-1};
  std::atomic<off_t> size_{0};
  std::mutex moveMu_;
};

// Copies everything read from fd into the log until end of file.
void CopyIntoLog(int fd, BoundedLogFile& log);

}  // namespace logger
